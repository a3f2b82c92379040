#include "ib_transaction.h"

#include "errors.h"
#include "ib_database.h"

namespace tabload {

TIBTransaction::TIBTransaction(TIBDatabase& database) : database_(database) {}

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw EDatabaseError("Transaction is active");
    if (!database_.Connected()) throw EDatabaseError("Database not connected");
    handle_.Start(database_.attachment());
}

void TIBTransaction::Commit() {
    if (!InTransaction()) throw EDatabaseError("Transaction is not active");
    handle_.Commit();
}

void TIBTransaction::Rollback() {
    if (!InTransaction()) throw EDatabaseError("Transaction is not active");
    handle_.Rollback();
}

void TIBTransaction::Abandon() noexcept { handle_ = TransactionHandle(); }

}  // namespace tabload
