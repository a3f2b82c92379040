#pragma once
// The client's description of a statement's columns or parameters.
#include <cstddef>
#include <memory>

#include "fb_client.h"

namespace tabload {

/// An XSQLDA with room for a given number of columns.
class Sqlda {
public:
    explicit Sqlda(int columns = 1);
    XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(storage_.get()); }
    const XSQLDA* get() const noexcept { return reinterpret_cast<const XSQLDA*>(storage_.get()); }
    XSQLVAR& var(int i) noexcept { return get()->sqlvar[i]; }
    int count() const noexcept { return get()->sqld; }
    int capacity() const noexcept { return get()->sqln; }

private:
    std::unique_ptr<std::max_align_t[]> storage_;
};

}  // namespace tabload
