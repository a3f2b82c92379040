#pragma once
// Names from the database written into statements so that they can only name
// what they say.
#include <string>
#include <string_view>

namespace tabload {

/// A table or column name written for SQL: trimmed and upper case in dialect 1,
/// else in double quotes with inner double quotes doubled.
std::string TableNameForSql(std::string_view name, int dialect);

}  // namespace tabload
