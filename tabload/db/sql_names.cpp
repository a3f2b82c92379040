#include "sql_names.h"

#include "ascii.h"

namespace tabload {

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

}  // namespace tabload
