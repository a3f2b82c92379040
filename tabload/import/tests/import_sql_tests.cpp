// The import's statement texts, byte for byte as the server receives them.
#include <gtest/gtest.h>

#include "import_sql.h"

namespace tabload::test {
namespace {

TEST(LineInsertSql, OneMarkerPerColumnEachLineEndedByCrLf) {
    EXPECT_EQ(LineInsertSql({"\"T\"", {"\"A\"", "\"B\""}, /*nameColumns=*/false}),
              "Insert Into \"T\"\r\nValues              \r\n(                   \r\n  ?,\r\n  ?\r\n"
              ")                   \r\n");
    // Quoted names keep what a marker would look like.
    EXPECT_EQ(LineInsertSql({"\"T:x\"", {"\"A:b\"", "C"}, /*nameColumns=*/true}),
              "Insert Into \"T:x\"\r\n  (\"A:b\", C)\r\nValues              \r\n(                   \r\n  ?,\r\n"
              "  ?\r\n)                   \r\n");
}

TEST(DeleteRowsSql, EveryRowOfTheTable) { EXPECT_EQ(DeleteRowsSql("\"T\""), "Delete from \"T\"\r\n"); }

TEST(BlockInsertSql, OneInsertPerTextLineWithTypedInputsGivingTheRefusedLineThenItsError) {
    EXPECT_EQ(BlockInsertSql({"\"T\"", {"\"A\"", "\"B\""}}, 2),
              "EXECUTE BLOCK (V0 TYPE OF COLUMN \"T\".\"A\" = ?, V1 TYPE OF COLUMN \"T\".\"B\" = ?, "
              "V2 TYPE OF COLUMN \"T\".\"A\" = ?, V3 TYPE OF COLUMN \"T\".\"B\" = ?) "
              "RETURNS (REFUSED_AT INTEGER) AS BEGIN\n"
              "BEGIN INSERT INTO \"T\" (\"A\", \"B\") VALUES (:V0, :V1); "
              "WHEN ANY DO BEGIN REFUSED_AT = 0; SUSPEND; EXCEPTION; END END\n"
              "BEGIN INSERT INTO \"T\" (\"A\", \"B\") VALUES (:V2, :V3); "
              "WHEN ANY DO BEGIN REFUSED_AT = 1; SUSPEND; EXCEPTION; END END\n"
              "END");
}

TEST(BlockInsertSql, ByPositionWhenTheColumnsAreNotNamed) {
    EXPECT_EQ(BlockInsertSql({"T", {"A"}, /*nameColumns=*/false}, 1),
              "EXECUTE BLOCK (V0 TYPE OF COLUMN T.A = ?) RETURNS (REFUSED_AT INTEGER) AS BEGIN\n"
              "BEGIN INSERT INTO T VALUES (:V0); WHEN ANY DO BEGIN REFUSED_AT = 0; SUSPEND; EXCEPTION; END END\n"
              "END");
}

TEST(LineCauseInBlock, TheInsertsOwnWordsOnlyWhenTheFailureEndsAtThatLinesInsert) {
    const std::string duplicate =
        "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"\nProblematic key value is (\"ID\" = 1)";
    // A trigger's own position stays: the insert alone gives it too.
    const std::string raised = "exception 1\nE_GUARD\nno\nAt trigger 'T_BI' line: 3, col: 5";
    const struct {
        std::string failure;
        std::size_t line;
        std::optional<std::string> cause;
    } rows[] = {
        // Where the insert failed, then where its handler raised it again.
        {duplicate + "\nAt block line: 2, col: 7\nAt block line: 2, col: 80", 0, duplicate},
        {duplicate + "\nAt block line: 2, col: 1", 0, duplicate},
        {duplicate + "\nAt block line: 129, col: 1", 127, duplicate},
        {raised + "\nAt block line: 5, col: 1", 3, raised},
        {duplicate + "\nAt block line: 3, col: 1", 0, std::nullopt},  // another line's insert
        {duplicate + "\nAt block line: 3, col: 7\nAt block line: 2, col: 80", 0, std::nullopt},
        {duplicate + "\nAt block line: 1, col: 16", 0, std::nullopt},  // the inputs, before any insert
        {duplicate + "\nAt block line: 2, col: x", 0, std::nullopt},
        {duplicate + "\nAt block line: 2, col: ", 0, std::nullopt},
        {"arithmetic exception, numeric overflow, or string truncation\nstring right truncation", 0, std::nullopt},
        {"At block line: 2, col: 1", 0, std::nullopt},  // no words of its own
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failure);
        EXPECT_EQ(LineCauseInBlock(row.failure, row.line), row.cause);
    }
}

}  // namespace
}  // namespace tabload::test
