#pragma once
// One transaction; rolled back when its owner goes away uncommitted.
#include <string>
#include <string_view>

#include "attachment.h"

namespace tabload {

class TransactionHandle {
public:
    TransactionHandle() = default;
    TransactionHandle(TransactionHandle&& other) noexcept;
    TransactionHandle& operator=(TransactionHandle&& other) noexcept;
    ~TransactionHandle();

    /// Starts a transaction with the given parameter block; an empty one gives the
    /// client's defaults (snapshot, wait, read-write).
    void Start(Attachment& attachment, std::string_view tpb = {});
    void Commit();
    void Rollback();
    /// Gives the transaction up without committing it (after a refused rollback),
    /// so that ending the connection cannot commit it; the server undoes its work.
    void Abandon() noexcept { *this = TransactionHandle(); }
    bool active() const noexcept { return handle_ != 0; }

    /// The parameter block of a transaction whose statements wait at most
    /// `seconds` for a row another transaction locked: snapshot, read-write,
    /// waiting, as the client's defaults. Empty (the defaults) for 0.
    static std::string LockTimeoutParameters(int seconds);
    isc_tr_handle* handle() noexcept { return &handle_; }

private:
    /// The client, while active; EDatabaseError otherwise.
    const FbClient& Client() const;
    const FbClient* client_ = nullptr;
    isc_tr_handle handle_ = 0;
};

}  // namespace tabload
