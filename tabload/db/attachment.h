#pragma once
// One attachment to a database; detached when its owner goes away.
#include <string>
#include <string_view>

#include "fb_client.h"

namespace tabload {

class Attachment {
public:
    Attachment() = default;
    /// Attaches with the given database name and parameter block.
    Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb);
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    ~Attachment();

    explicit operator bool() const noexcept { return handle_ != 0; }
    isc_db_handle* handle() noexcept { return &handle_; }
    const FbClient& client() const noexcept { return *client_; }

    /// The database's SQL dialect (info item 62); 1 when the server does not answer it.
    int QueryDialect();
    /// Cancels the call in progress on the attachment, from another thread; that
    /// call fails with a cancellation error. Does nothing when not attached.
    void CancelOperation() noexcept;
    /// Detaches; throws when the server refuses, leaving the handle dropped anyway.
    void Detach();

private:
    /// The client, once attached; EDatabaseError before.
    const FbClient& Client() const;
    const FbClient* client_ = nullptr;
    isc_db_handle handle_ = 0;
};

}  // namespace tabload
