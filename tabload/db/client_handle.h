#pragma once
// The shape every handle of the client library takes here: the handle and the
// client it came from, moved but never copied, ended quietly by its owner's end.
#include <utility>

#include "errors.h"
#include "fb_client.h"
#include "fb_status.h"

namespace tabload {

/// `End` ends a live handle: `End{}(client, status, &handle)`; what the server
/// answers is ignored, as an owner that goes away cannot act on it.
template <class Handle, class End>
class ClientHandle {
public:
    ClientHandle() = default;
    ClientHandle(ClientHandle&& other) noexcept
        : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}
    ClientHandle& operator=(ClientHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            client_ = other.client_;
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;
    ~ClientHandle() { Reset(); }

    /// Ends the handle, if live.
    void Reset() noexcept {
        if (!handle_) return;
        StatusVector ignored;
        End{}(*client_, ignored, &handle_);
        handle_ = 0;
    }

    bool live() const noexcept { return handle_ != 0; }
    Handle* get() noexcept { return &handle_; }
    /// Set once the client call that makes the handle is about to run.
    void SetClient(const FbClient& client) noexcept { client_ = &client; }
    const FbClient* client() const noexcept { return client_; }
    /// The client of a live handle; EDatabaseError with `notLive` otherwise.
    const FbClient& LiveClient(const char* notLive) const {
        if (!handle_) throw EDatabaseError(notLive);
        return *client_;
    }
    /// Forgets the handle without ending it (the server has ended it).
    void Forget() noexcept { handle_ = 0; }

private:
    const FbClient* client_ = nullptr;
    Handle handle_ = 0;
};

}  // namespace tabload
