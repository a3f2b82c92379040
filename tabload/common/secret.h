#pragma once
// A password held apart: wiped from memory when released, never printed.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabload {

/// Overwrites `size` bytes at `data` with zeros; the compiler may not drop the stores.
inline void WipeBytes(char* data, std::size_t size) noexcept {
    volatile char* p = data;
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) {}
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.Wipe(); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            Wipe();
            value_ = std::move(other.value_);
            other.Wipe();
        }
        return *this;
    }
    ~Secret() { Wipe(); }

    /// Copies `bytes` straight into the secret's own buffer, where no temporary
    /// string keeps them; the caller wipes its copy.
    static Secret CopyOf(std::string_view bytes) {
        Secret secret;
        secret.value_.assign(bytes);
        return secret;
    }

    bool empty() const noexcept { return value_.empty(); }
    /// The clear text, only for building the connection's parameter block.
    std::string_view Reveal() const noexcept { return value_; }

    /// Overwrites the whole buffer, also the bytes a move left behind in it.
    void Wipe() noexcept {
        value_.resize(value_.capacity());  // never reallocates
        WipeBytes(value_.data(), value_.size());
        value_.clear();
    }

private:
    std::string value_;
};

}  // namespace tabload
