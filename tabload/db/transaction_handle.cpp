#include "transaction_handle.h"

#include <cstdint>
#include <utility>

#include "errors.h"
#include "fb_status.h"

namespace tabload {

TransactionHandle::TransactionHandle(TransactionHandle&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

TransactionHandle& TransactionHandle::operator=(TransactionHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            StatusVector ignored;
            client_->rollback_transaction(ignored.get(), &handle_);
        }
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

TransactionHandle::~TransactionHandle() {
    if (handle_) {
        StatusVector ignored;
        client_->rollback_transaction(ignored.get(), &handle_);
    }
}

void TransactionHandle::Start(Attachment& attachment, std::string_view tpb) {
    client_ = &attachment.client();
    StatusVector status;
    client_->start_transaction(status.get(), &handle_, 1, attachment.handle(), static_cast<unsigned short>(tpb.size()),
                               tpb.empty() ? nullptr : tpb.data());
    if (status.failed()) handle_ = 0;
    Check(*client_, status, "isc_start_transaction");
}

void TransactionHandle::Commit() {
    StatusVector status;
    Client().commit_transaction(status.get(), &handle_);
    Check(*client_, status, "isc_commit_transaction");
    handle_ = 0;
}

void TransactionHandle::Rollback() {
    StatusVector status;
    Client().rollback_transaction(status.get(), &handle_);
    Check(*client_, status, "isc_rollback_transaction");
    handle_ = 0;
}

std::string TransactionHandle::LockTimeoutParameters(int seconds) {
    if (seconds <= 0) return {};
    std::string tpb{isc_tpb_version3, isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait, isc_tpb_lock_timeout, 4};
    for (int shift = 0; shift < 32; shift += 8)  // little-endian, as the server reads it
        tpb += static_cast<char>((static_cast<std::uint32_t>(seconds) >> shift) & 0xff);
    return tpb;
}

const FbClient& TransactionHandle::Client() const {
    if (!handle_) throw EDatabaseError("Transaction is not active");
    return *client_;
}

}  // namespace tabload
