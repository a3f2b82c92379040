#pragma once
// Whether running a row's insert a second time, its work undone both times,
// could still show: many lines per call run a refused line's insert in the
// block and then alone, for its own words.
#include <optional>
#include <string>

#include "attachment.h"
#include "transaction_handle.h"

namespace tabload {

/// Looks at what inserting into the table (the name as stored) sets off: its
/// identity columns, its active triggers and check constraints, the checks of
/// its columns' domains, and in turn the tables and views those name (a view's
/// own tables too). Gives what could show, in a few words naming where it was
/// found: an identity column, a generator, an autonomous transaction, EXECUTE
/// STATEMENT, a context variable (found in a trigger's source; a trigger without
/// source counts too), or a procedure, function or package, whose insides are
/// not looked at. Nothing when none of these is reached. A catalogue the user may
/// not read counts as something that could show; a failure of the connection throws.
std::optional<std::string> EffectSeenWhenAnInsertRunsTwice(Attachment& attachment, TransactionHandle& transaction,
                                                            const std::string& storedTableName, int dialect);

}  // namespace tabload
