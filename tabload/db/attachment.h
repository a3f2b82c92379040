#pragma once
// One attachment to a database; detached when its owner goes away.
#include <string>
#include <string_view>

#include "client_handle.h"
#include "fb_client.h"

namespace tabload {

/// Seconds a link to a server may stay silent (no answer, not even from the
/// server's system) before the call waiting on it fails, unless set otherwise.
inline constexpr int kDefaultNetworkTimeoutSeconds = 120;

class Attachment {
public:
    Attachment() = default;
    /// Attaches with the given database name and parameter block. A connection to
    /// a server fails its call once the link has been silent for `networkTimeoutSeconds`
    /// (0: when the system gives up, which may take a quarter of an hour).
    Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb,
               int networkTimeoutSeconds = 0);

    explicit operator bool() const noexcept { return handle_.live(); }
    isc_db_handle* handle() noexcept { return handle_.get(); }
    const FbClient& client() const noexcept { return *handle_.client(); }

    /// The database's SQL dialect (info item 62); 1 when the server does not answer it.
    int QueryDialect();
    /// Cancels the call in progress on the attachment, from another thread; that
    /// call fails with a cancellation error. Does nothing when not attached.
    void CancelOperation() noexcept;
    /// Closes the connection on this side, from another thread, for a server or a
    /// link that does not answer: the call in progress fails at once with a network
    /// error, every later call too, and the server, seeing the connection end, rolls
    /// back what the attachment did. Does nothing when not attached.
    void AbortConnection() noexcept;
    /// Cuts the connections that attaches through `client` still in progress have
    /// opened, from another thread: the attach fails at once.
    static void CutAttachesInProgress(const FbClient& client) noexcept;
    /// Detaches; throws when the server refuses, leaving the handle dropped anyway.
    void Detach();

private:
    struct End {
        void operator()(const FbClient& client, StatusVector& status, isc_db_handle* handle) const {
            client.detach_database(status.get(), handle);
        }
    };
    ClientHandle<isc_db_handle, End> handle_;
};

}  // namespace tabload
