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

TEST(BlockInsertSql, OneInsertPerTextLineWithTypedInputsEndingAtTheRefusedLine) {
    EXPECT_EQ(BlockInsertSql({"\"T\"", {"\"A\"", "\"B\""}}, 2),
              "EXECUTE BLOCK (V0 TYPE OF COLUMN \"T\".\"A\" = ?, V1 TYPE OF COLUMN \"T\".\"B\" = ?, "
              "V2 TYPE OF COLUMN \"T\".\"A\" = ?, V3 TYPE OF COLUMN \"T\".\"B\" = ?) "
              "RETURNS (REFUSED_AT INTEGER) AS BEGIN\n"
              "BEGIN INSERT INTO \"T\" (\"A\", \"B\") VALUES (:V0, :V1); WHEN ANY DO REFUSED_AT = 0; END\n"
              "IF (REFUSED_AT IS NULL) THEN "
              "BEGIN INSERT INTO \"T\" (\"A\", \"B\") VALUES (:V2, :V3); WHEN ANY DO REFUSED_AT = 1; END\n"
              "SUSPEND;\n"
              "END");
}

TEST(BlockInsertSql, ByPositionWhenTheColumnsAreNotNamed) {
    EXPECT_EQ(BlockInsertSql({"T", {"A"}, /*nameColumns=*/false}, 1),
              "EXECUTE BLOCK (V0 TYPE OF COLUMN T.A = ?) RETURNS (REFUSED_AT INTEGER) AS BEGIN\n"
              "BEGIN INSERT INTO T VALUES (:V0); WHEN ANY DO REFUSED_AT = 0; END\n"
              "SUSPEND;\n"
              "END");
}

}  // namespace
}  // namespace tabload::test
