#pragma once
// One transaction; rolled back when its owner goes away uncommitted.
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
    bool active() const noexcept { return handle_ != 0; }
    isc_tr_handle* handle() noexcept { return &handle_; }

private:
    /// The client, while active; EDatabaseError otherwise.
    const FbClient& Client() const;
    const FbClient* client_ = nullptr;
    isc_tr_handle handle_ = 0;
};

}  // namespace tabload
