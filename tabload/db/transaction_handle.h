#pragma once
// One transaction; rolled back when its owner goes away uncommitted.
#include <string>
#include <string_view>

#include "attachment.h"
#include "client_handle.h"

namespace tabload {

class TransactionHandle {
public:
    /// Starts a transaction with the given parameter block; an empty one gives the
    /// client's defaults (snapshot, wait, read-write).
    void Start(Attachment& attachment, std::string_view tpb = {});
    /// ECommitOutcomeUnknown when the connection was lost on the way (the
    /// transaction is then given up); any other failure leaves it active.
    void Commit();
    void Rollback();
    /// Gives the transaction up without committing it (after a refused rollback),
    /// so that ending the connection cannot commit it; the server undoes its work.
    void Abandon() noexcept { handle_.Reset(); }
    bool active() const noexcept { return handle_.live(); }
    isc_tr_handle* handle() noexcept { return handle_.get(); }

    /// The parameter block of a transaction whose statements wait at most
    /// `seconds` for a row another transaction locked: snapshot, read-write,
    /// waiting, as the client's defaults. Empty (the defaults) for 0.
    static std::string LockTimeoutParameters(int seconds);

private:
    struct End {
        void operator()(const FbClient& client, StatusVector& status, isc_tr_handle* handle) const {
            client.rollback_transaction(status.get(), handle);
        }
    };
    ClientHandle<isc_tr_handle, End> handle_;
};

}  // namespace tabload
