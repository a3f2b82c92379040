#pragma once
// What the codes of a database error say, read from the codes and never from
// the server's words, which change with its version and language.
#include <span>
#include <string>

#include "errors.h"

namespace tabload {

/// The connection or the database failed rather than the statement: lost
/// connection, shutdown, read-only database, I/O error, no space, cancelled.
bool ConcernsDatabase(std::span<const DatabaseErrorCode> codes) noexcept;

/// The connection to the server was lost: what the server did with the last call is not known.
bool LostConnection(std::span<const DatabaseErrorCode> codes) noexcept;

/// A row the statement must change is held or was changed by another
/// transaction (update conflict, lock conflict or time-out, deadlock).
bool RowLockedByAnother(std::span<const DatabaseErrorCode> codes) noexcept;

/// The column a refusal names (a NOT NULL or a domain's CHECK violation), as
/// stored; from the error's parameters, else from its message (see
/// ColumnNamedInMessage); empty when it names none.
std::string RefusedColumn(const EDatabaseError& error);

}  // namespace tabload
