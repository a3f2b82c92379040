#include "ib_transaction.h"

#include <cstdint>
#include <string>

#include "errors.h"
#include "ib_database.h"

namespace tabload {

namespace {

// Snapshot, read-write, waiting on locks, as the client's defaults, plus the lock timeout.
std::string TransactionParameters(int lockTimeoutSeconds) {
    if (lockTimeoutSeconds <= 0) return {};
    std::string tpb{isc_tpb_version3, isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait, isc_tpb_lock_timeout, 4};
    for (int shift = 0; shift < 32; shift += 8)  // little-endian, as the server reads it
        tpb += static_cast<char>((static_cast<std::uint32_t>(lockTimeoutSeconds) >> shift) & 0xff);
    return tpb;
}

}  // namespace

TIBTransaction::TIBTransaction(TIBDatabase& database) : database_(database) {}

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw EDatabaseError("Transaction is active");
    if (!database_.Connected()) throw EDatabaseError("Database not connected");
    handle_.Start(database_.attachment(), TransactionParameters(lockTimeoutSeconds_));
}

void TIBTransaction::Commit() {
    if (!InTransaction()) throw EDatabaseError("Transaction is not active");
    handle_.Commit();
}

void TIBTransaction::Rollback() {
    if (!InTransaction()) throw EDatabaseError("Transaction is not active");
    handle_.Rollback();
}

void TIBTransaction::EndOnDisconnect() noexcept {
    if (!InTransaction()) return;
    try {
        Commit();
    } catch (const std::exception&) {
        try {
            Rollback();
        } catch (const std::exception&) {
            // The server undoes it when the attachment ends.
            Abandon();
        }
    }
}

void TIBTransaction::Abandon() noexcept { handle_ = TransactionHandle(); }

}  // namespace tabload
