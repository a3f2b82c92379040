#pragma once
// Owns a Windows kernel handle: closed when the owner goes away.
#include <windows.h>

#include <utility>

namespace tabload::windows {

class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    /// Takes `handle`; null and INVALID_HANDLE_VALUE both mean none.
    explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    /// Closes now; false when closing failed (a late write error of a file).
    bool Close() noexcept { return handle_ == nullptr || ::CloseHandle(std::exchange(handle_, nullptr)) != 0; }
    void Reset(HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace tabload::windows
