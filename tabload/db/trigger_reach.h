#pragma once
// Whether inserting a row can set off work that leaves the transaction, so that
// running an insert twice (a refused line in a block whose words could not be
// told apart, then on its own) would show twice.
#include <string>

#include "attachment.h"
#include "transaction_handle.h"

namespace tabload {

/// Looks at every active trigger of the table (the name as stored) and, through
/// the tables those triggers name, at the triggers of those tables in turn. True
/// when one of them runs an autonomous transaction or an EXECUTE STATEMENT (found
/// in its source; a trigger without source counts too) or uses a procedure, a
/// function or a package, whose insides are not looked at. A catalogue the user
/// may not read counts as true; a failure of the connection throws.
bool TriggersActOutsideTransaction(Attachment& attachment, TransactionHandle& transaction,
                                   const std::string& storedTableName, int dialect);

}  // namespace tabload
