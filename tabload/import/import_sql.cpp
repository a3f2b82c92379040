#include "import_sql.h"

namespace tabload {

namespace {

std::string ParameterName(std::size_t index) { return "V" + std::to_string(index); }

std::string CommaSeparated(const std::vector<std::string>& columns) {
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
    if (target.nameColumns) sql += "  (" + CommaSeparated(target.columns) + ")\r\n";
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
    // Each insert in a block of its own, whose handler undoes it alone (the
    // block's savepoint) and names the line; the lines after it are passed over.
    // The one row comes at the very end, after all the work: nothing leans on
    // work kept across a SUSPEND that an error follows, and the statement keeps
    // exactly the lines before the refused one, as any statement that ends keeps
    // its work.
    sql += ") RETURNS (REFUSED_AT INTEGER) AS BEGIN\n";
    const std::string named = target.nameColumns ? " (" + CommaSeparated(columns) + ")" : "";
    for (std::size_t line = 0; line < lines; ++line) {
        if (line) sql += "IF (REFUSED_AT IS NULL) THEN ";
        sql += "BEGIN INSERT INTO " + target.table + named + " VALUES (";
        for (std::size_t c = 0; c < width; ++c) {
            if (c) sql += ", ";
            sql += ":" + ParameterName(line * width + c);
        }
        sql += "); WHEN ANY DO REFUSED_AT = " + std::to_string(line) + "; END\n";
    }
    sql += "SUSPEND;\n";
    sql += "END";
    return sql;
}

}  // namespace tabload
