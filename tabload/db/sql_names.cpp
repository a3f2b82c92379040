#include "sql_names.h"

#include <algorithm>
#include <array>

#include "ascii.h"

namespace tabload {

namespace {

// The reserved words of Firebird 3, sorted: unquoted, they cannot name a column.
constexpr std::array<std::string_view, 197> kReservedWords{
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
    "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHARACTER", "CHARACTER_LENGTH",
    "CHAR_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMIT", "CONNECT", "CONSTRAINT", "CORR", "COUNT",
    "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT", "CURRENT_CONNECTION", "CURRENT_DATE",
    "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR",
    "DATE", "DAY", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC",
    "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL",
    "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE",
    "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT",
    "INSERTING", "INT", "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX",
    "MAXIMUM_SEGMENT", "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT",
    "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER",
    "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE", "RDB$DB_KEY",
    "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES", "REGR_AVGX",
    "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY",
    "RELEASE", "RETURN", "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWS",
    "ROW_COUNT", "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT",
    "SOME", "SQLCODE", "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME",
    "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE",
    "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARIABLE", "VARYING", "VAR_POP",
    "VAR_SAMP", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR"};

}  // namespace

bool WritableUnquoted(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    for (const char c : name) {
        if (!(c >= 'A' && c <= 'Z') && !IsAsciiDigit(c) && c != '_' && c != '$') return false;
    }
    return !std::binary_search(kReservedWords.begin(), kReservedWords.end(), name);
}

std::string Dialect1CannotNameTable(std::string_view name) {
    if (WritableUnquoted(AsciiUpper(TrimSpaces(name)))) return {};
    return "table " + std::string(name) +
           ": dialect 1 cannot name it without quotes; use dialect 3 (unquoted, a name must be A to Z, 0 to 9, "
           "_ and $, start with a letter and not be a reserved word)";
}

std::string TableNameForSql(std::string_view name, int dialect) {
    if (dialect == 1) return AsciiUpper(TrimSpaces(name));
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string LastOfQuotedNames(std::string_view text) {
    std::string name;
    std::size_t p = 0;  // at a name's opening quote
    while (p < text.size() && text[p] == '"') {
        name.clear();
        for (++p; p < text.size(); ++p) {
            if (text[p] == '"') {
                if (p + 1 < text.size() && text[p + 1] == '"') {
                    name.push_back('"');
                    ++p;
                    continue;
                }
                break;
            }
            name.push_back(text[p]);
        }
        if (p >= text.size()) return {};  // no closing quote
        ++p;
        if (p >= text.size() || text[p] != '.') break;
        ++p;
    }
    return name;
}

std::string ColumnNamedInMessage(std::string_view message) {
    constexpr std::string_view kMark = "for column \"";
    const std::size_t at = message.find(kMark);
    if (at == std::string_view::npos) return {};
    return LastOfQuotedNames(message.substr(at + kMark.size() - 1));
}

}  // namespace tabload
