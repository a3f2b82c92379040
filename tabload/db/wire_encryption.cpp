#include "wire_encryption.h"

#include "result_row.h"
#include "statement.h"
#include "transaction_handle.h"

namespace tabload {

namespace {

const char* const kWireQuery =
    "select rdb$get_context('SYSTEM', 'NETWORK_PROTOCOL'), rdb$get_context('SYSTEM', 'WIRE_ENCRYPTED')"
    " from RDB$DATABASE";

}  // namespace

std::optional<bool> WireEncrypted(Attachment& attachment, int dialect) {
    // A transaction of its own, read only in effect; it goes with its handle.
    TransactionHandle transaction;
    transaction.Start(attachment);
    Statement statement;
    statement.Prepare(attachment, transaction, kWireQuery, dialect);
    const ResultRow row(statement.output());
    statement.Execute(transaction, dialect, nullptr);
    std::optional<bool> encrypted;
    if (statement.Fetch(dialect) && !row.IsNull(0)) encrypted = row.IsNull(1) ? false : row.Text(1) == "TRUE";
    statement.Drop();
    transaction.Commit();
    return encrypted;
}

}  // namespace tabload
