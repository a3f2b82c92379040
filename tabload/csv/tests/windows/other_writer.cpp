#include "other_writer.h"

#include <windows.h>

#include <stdexcept>

#include "unique_handle.h"

namespace tabload::test {

namespace {

windows::UniqueHandle OpenForWriting(const std::string& path) {
    return windows::UniqueHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

struct HeldForWriting::Native {
    windows::UniqueHandle handle;
};

HeldForWriting::HeldForWriting(const std::string& path) : native_(std::make_unique<Native>(Native{OpenForWriting(path)})) {
    if (!native_->handle) throw std::runtime_error("cannot open " + path + " for writing");
}

HeldForWriting::~HeldForWriting() = default;

bool WriterCouldOpen(const std::string& path) { return static_cast<bool>(OpenForWriting(path)); }

}  // namespace tabload::test
