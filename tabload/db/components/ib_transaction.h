#pragma once
// The import's transaction: started, committed and rolled back explicitly.
#include "transaction_handle.h"

namespace tabload {

class TIBDatabase;

class TIBTransaction {
public:
    explicit TIBTransaction(TIBDatabase& database);

    bool InTransaction() const noexcept { return handle_.active(); }
    /// Seconds a statement waits for a row another transaction has locked before
    /// it fails; 0 waits without end. Applies to transactions started afterwards.
    void SetLockTimeout(int seconds) noexcept { lockTimeoutSeconds_ = seconds; }
    /// Fails when already in a transaction or not connected.
    void StartTransaction();
    /// Fail when not in a transaction; a refused commit or rollback leaves it open.
    void Commit();
    void Rollback();

    /// What ending the connection does to a transaction still open: commit it,
    /// else roll it back, else give it up to the server. Never throws.
    void EndOnDisconnect() noexcept;

    /// Gives the transaction up without committing it (after a refused rollback), so
    /// that ending the connection cannot commit it; the server undoes its work.
    void Abandon() noexcept;

    TransactionHandle& handle() noexcept { return handle_; }
    TIBDatabase& database() noexcept { return database_; }

private:
    TIBDatabase& database_;
    TransactionHandle handle_;
    int lockTimeoutSeconds_ = 0;
};

}  // namespace tabload
