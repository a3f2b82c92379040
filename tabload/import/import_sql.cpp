#include "import_sql.h"

namespace tabload {

namespace {

std::string ParameterName(std::size_t index) { return "V" + std::to_string(index); }

std::string ColumnList(const std::vector<std::string>& columns) {
    std::string list;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) list += ", ";
        list += columns[c];
    }
    return list;
}

}  // namespace

std::string DeleteRowsSql(const std::string& table) { return "Delete from " + table + "\r\n"; }

std::string LineInsertSql(const InsertTarget& target) {
    // The insert fills the table's columns by position, as specified; only a table
    // with columns the CSV cannot fill (computed, array) names them, so that those
    // take their defaults.
    std::string sql = "Insert Into " + target.table + "\r\n";
    if (target.nameColumns) sql += "  (" + ColumnList(target.columns) + ")\r\n";
    sql += "Values              \r\n";
    sql += "(                   \r\n";
    for (std::size_t c = 0; c < target.columns.size(); ++c)
        sql += c + 1 < target.columns.size() ? "  ?,\r\n" : "  ?\r\n";
    sql += ")                   \r\n";
    return sql;
}

std::string BlockInsertSql(const InsertTarget& target, std::size_t lines) {
    const std::vector<std::string>& columns = target.columns;
    const std::size_t width = columns.size();
    // The inputs take the columns' own types, so every value is converted as the
    // per-line insert converts it.
    std::string sql = "EXECUTE BLOCK (";
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t c = 0; c < width; ++c) {
            if (line || c) sql += ", ";
            sql += ParameterName(line * width + c) + " TYPE OF COLUMN " + target.table + "." + columns[c] + " = ?";
        }
    }
    // Each insert in a block of its own: a refused one is undone alone. Its handler
    // gives the line's index as a row, which ends the cursor's first fetch and so
    // keeps the lines before it; then it raises the insert's own error again, which
    // ends the cursor, with nothing after it run.
    sql += ") RETURNS (REFUSED_AT INTEGER) AS BEGIN\n";
    const std::string named = target.nameColumns ? " (" + ColumnList(columns) + ")" : "";
    for (std::size_t line = 0; line < lines; ++line) {
        sql += "BEGIN INSERT INTO " + target.table + named + " VALUES (";
        for (std::size_t c = 0; c < width; ++c) {
            if (c) sql += ", ";
            sql += ":" + ParameterName(line * width + c);
        }
        sql += "); WHEN ANY DO BEGIN REFUSED_AT = " + std::to_string(line) + "; SUSPEND; EXCEPTION; END END\n";
    }
    sql += "END";
    return sql;
}

std::optional<std::string> LineCauseInBlock(std::string_view failure, std::size_t line) {
    // The server adds where in the block the error arose, and where it was raised
    // again, as the last lines of its text; line i's insert and its handler are on
    // the block's text line i + 2.
    constexpr std::string_view kPosition = "At block line: ";
    const std::string expected = std::string(kPosition) + std::to_string(line + 2) + ", col: ";
    std::string_view words = failure;
    bool positioned = false;
    for (;;) {
        const std::size_t cut = words.rfind('\n');
        if (cut == std::string_view::npos) break;
        const std::string_view last = words.substr(cut + 1);
        if (!last.starts_with(expected)) break;
        const std::string_view column = last.substr(expected.size());
        if (column.empty() || column.find_first_not_of("0123456789") != std::string_view::npos) break;
        words = words.substr(0, cut);
        positioned = true;
    }
    // A position elsewhere in the block is no part of the insert's own words.
    const std::size_t cut = words.rfind('\n');
    if (!positioned || words.substr(cut == std::string_view::npos ? 0 : cut + 1).starts_with(kPosition))
        return std::nullopt;
    return std::string(words);
}

}  // namespace tabload
