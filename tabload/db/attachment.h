#pragma once
// One attachment to a database; detached when its owner goes away.
#include <string>
#include <string_view>

#include "client_handle.h"
#include "fb_client.h"

namespace tabload {

class Attachment {
public:
    Attachment() = default;
    /// Attaches with the given database name and parameter block.
    Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb);

    explicit operator bool() const noexcept { return handle_.live(); }
    isc_db_handle* handle() noexcept { return handle_.get(); }
    const FbClient& client() const noexcept { return *handle_.client(); }

    /// The database's SQL dialect (info item 62); 1 when the server does not answer it.
    int QueryDialect();
    /// Cancels the call in progress on the attachment, from another thread; that
    /// call fails with a cancellation error. Does nothing when not attached.
    void CancelOperation() noexcept;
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
