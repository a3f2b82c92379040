#pragma once
// A password held apart: wiped from memory when released, never printed.
#include <string>
#include <string_view>

namespace tabload {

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

    bool empty() const noexcept { return value_.empty(); }
    /// The clear text, only for building the connection's parameter block.
    std::string_view Reveal() const noexcept { return value_; }

    /// Overwrites the whole buffer, also the bytes a move left behind in it.
    void Wipe() noexcept {
        value_.resize(value_.capacity());  // never reallocates
        volatile char* p = value_.data();
        for (std::size_t i = 0; i < value_.size(); ++i) p[i] = 0;
        value_.clear();
    }

private:
    std::string value_;
};

}  // namespace tabload
