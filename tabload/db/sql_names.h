#pragma once
// Names from the database written into statements so that they can only name
// what they say.
#include <string>
#include <string_view>

namespace tabload {

/// A table or column name written for SQL: trimmed and upper case in dialect 1,
/// else in double quotes with inner double quotes doubled.
std::string TableNameForSql(std::string_view name, int dialect);

/// Whether a stored name can be written without quotes, as dialect 1 must write
/// it: an upper-case regular identifier that is not a reserved word.
bool WritableUnquoted(std::string_view name);

/// Why dialect 1 cannot write this table name (as listed, before trimming and
/// upper-casing) into a statement, or empty when it can: unquoted, a name that
/// is not a regular identifier would end its token and go on as SQL.
std::string Dialect1CannotNameTable(std::string_view name);

/// The last of the dotted quoted names `text` starts with ("ITEMS"."ID" gives
/// ID), its doubled quotes undone; empty when it starts with none or one is not closed.
std::string LastOfQuotedNames(std::string_view text);

/// The column a message of the server names after `for column "` ("validation
/// error for column "ITEMS"."ID", value "*** null ***""): the last of the dotted
/// quoted names, its doubled quotes undone; empty when the message names none.
std::string ColumnNamedInMessage(std::string_view message);

}  // namespace tabload
