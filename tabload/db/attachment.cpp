#include "attachment.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "connection_sockets.h"
#include "errors.h"
#include "fb_status.h"

namespace tabload {

namespace {

constexpr const char* kNotAttached = "Database not connected";

// An attach under way: until it returns there is no handle to cancel or abort,
// only the sockets it has opened.
struct AttachInProgress {
    const FbClient* client;
    SocketSnapshot before;
};
std::mutex attachesMutex;
std::vector<const AttachInProgress*> attaches;  // under attachesMutex

// Lists an attach for its duration.
class AttachListing {
public:
    explicit AttachListing(const FbClient& client) : attach_{&client, SocketSnapshot::Take()} {
        const std::lock_guard lock(attachesMutex);
        attaches.push_back(&attach_);
    }
    ~AttachListing() {
        const std::lock_guard lock(attachesMutex);
        attaches.erase(std::find(attaches.begin(), attaches.end(), &attach_));
    }
    AttachListing(const AttachListing&) = delete;
    AttachListing& operator=(const AttachListing&) = delete;
    const SocketSnapshot& before() const noexcept { return attach_.before; }

private:
    const AttachInProgress attach_;
};

}  // namespace

Attachment::Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb,
                       int networkTimeoutSeconds) {
    handle_.SetClient(client);
    StatusVector status;
    const AttachListing listing(client);
    client.attach_database(status.get(), 0, databaseName.c_str(), handle_.get(), static_cast<short>(dpb.size()),
                           dpb.data());
    if (status.failed()) handle_.Forget();
    Check(client, status, "isc_attach_database");
    // Embedded, no socket was opened and nothing is set.
    LimitSilence(listing.before().OpenedSince(), networkTimeoutSeconds);
}

int Attachment::QueryDialect() {
    const FbClient& client = handle_.LiveClient(kNotAttached);
    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char buffer[64] = {};
    StatusVector status;
    client.database_info(status.get(), handle_.get(), sizeof items, items, sizeof buffer, buffer);
    Check(client, status, "isc_database_info");
    if (static_cast<unsigned char>(buffer[0]) != isc_info_db_sql_dialect) return 1;
    const short length = static_cast<short>(client.vax_integer(buffer + 1, 2));
    if (length <= 0 || length > 4) return 1;
    return static_cast<int>(client.vax_integer(buffer + 3, length));
}

void Attachment::CancelOperation() noexcept {
    if (!handle_.live()) return;
    StatusVector ignored;  // nothing in progress is no failure
    handle_.client()->cancel_operation(ignored.get(), handle_.get(), fb_cancel_raise);
}

void Attachment::AbortConnection() noexcept {
    if (!handle_.live()) return;
    StatusVector ignored;  // a connection already gone leaves nothing to do
    handle_.client()->cancel_operation(ignored.get(), handle_.get(), fb_cancel_abort);
}

void Attachment::CutAttachesInProgress(const FbClient& client) noexcept {
    const std::lock_guard lock(attachesMutex);
    for (const AttachInProgress* attach : attaches)
        if (attach->client == &client) ShutDownConnections(attach->before.OpenedSince());
}

void Attachment::Detach() {
    if (!handle_.live()) return;
    const FbClient& client = *handle_.client();
    StatusVector status;
    client.detach_database(status.get(), handle_.get());
    handle_.Forget();
    Check(client, status, "isc_detach_database");
}

}  // namespace tabload
