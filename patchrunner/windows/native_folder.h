#pragma once
// A folder as Windows holds it open: its path, through which its entries are reached,
// and a handle on the folder itself (not on what a reparse point there would lead to),
// which gives its identity and volume. Every share mode is granted, so holding it never
// keeps the folder or its entries from being renamed or removed.
#include <string>

#include "unique_handle.h"

namespace patchrunner::platform {

struct NativeFolder {
    std::wstring path;
    windows::UniqueHandle handle;
};

}  // namespace patchrunner::platform
