#include "transaction_handle.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "error_codes.h"
#include "errors.h"
#include "fb_status.h"

namespace tabload {

namespace {

constexpr const char* kNotActive = "Transaction is not active";

}  // namespace

void TransactionHandle::Start(Attachment& attachment, std::string_view tpb) {
    const FbClient& client = attachment.client();
    handle_.SetClient(client);
    StatusVector status;
    client.start_transaction(status.get(), handle_.get(), 1, attachment.handle(),
                             static_cast<unsigned short>(tpb.size()), tpb.empty() ? nullptr : tpb.data());
    if (status.failed()) handle_.Forget();
    Check(client, status, "isc_start_transaction");
}

void TransactionHandle::Commit() {
    const FbClient& client = handle_.LiveClient(kNotActive);
    StatusVector status;
    client.commit_transaction(status.get(), handle_.get());
    if (std::vector<DatabaseErrorCode> codes = CodesOf(status); status.failed() && LostConnection(codes)) {
        // Committed or not, the server alone knows; nothing here may roll it back.
        handle_.Forget();
        throw ECommitOutcomeUnknown(InterpretStatus(client, status), "isc_commit_transaction", std::move(codes));
    }
    Check(client, status, "isc_commit_transaction");
    handle_.Forget();
}

void TransactionHandle::Rollback() {
    const FbClient& client = handle_.LiveClient(kNotActive);
    StatusVector status;
    client.rollback_transaction(status.get(), handle_.get());
    Check(client, status, "isc_rollback_transaction");
    handle_.Forget();
}

std::string TransactionHandle::LockTimeoutParameters(int seconds) {
    if (seconds <= 0) return {};
    std::string tpb{isc_tpb_version3, isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait, isc_tpb_lock_timeout, 4};
    for (int shift = 0; shift < 32; shift += 8)  // little-endian, as the server reads it
        tpb += static_cast<char>((static_cast<std::uint32_t>(seconds) >> shift) & 0xff);
    return tpb;
}

}  // namespace tabload
