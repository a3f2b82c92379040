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

// What the blocks' soundness rests on, not their wording: each line's insert is undone
// alone by its own handler, which notes the line; no insert runs after a refused one; the
// block's one row comes after all its work.
std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(BlockInsertSql, EachInsertHasItsOwnHandlerAndNoneRunsAfterARefusedOne) {
    struct Case {
        InsertTarget target;
        std::size_t lines;
        std::string firstInsert;
    };
    const Case cases[] = {
        {{"\"T\"", {"\"A\"", "\"B\""}}, 3, "INSERT INTO \"T\" (\"A\", \"B\") VALUES (:V0, :V1);"},
        {{"T", {"A"}, /*nameColumns=*/false}, 1, "INSERT INTO T VALUES (:V0);"},
        {{"\"T\"", {"\"A\""}}, 256, "INSERT INTO \"T\" (\"A\") VALUES (:V0);"},
    };
    for (const Case& c : cases) {
        const std::string sql = BlockInsertSql(c.target, c.lines);
        SCOPED_TRACE(sql.substr(0, 200));
        EXPECT_EQ(Count(sql, "INSERT INTO"), c.lines);
        EXPECT_NE(sql.find(c.firstInsert), std::string::npos);
        // Typed inputs, one per column and line.
        EXPECT_EQ(Count(sql, "TYPE OF COLUMN"), c.lines * c.target.columns.size());
        for (std::size_t line = 0; line < c.lines; ++line)
            EXPECT_EQ(Count(sql, "WHEN ANY DO REFUSED_AT = " + std::to_string(line) + "; END"), 1u) << line;
        EXPECT_EQ(Count(sql, "IF (REFUSED_AT IS NULL) THEN BEGIN INSERT"), c.lines - 1);
        EXPECT_EQ(Count(sql, "SUSPEND"), 1u);
        EXPECT_TRUE(sql.ends_with("SUSPEND;\nEND"));
    }
}

}  // namespace
}  // namespace tabload::test
