#include "other_writer.h"

#include <fcntl.h>
#include <sys/file.h>

#include <stdexcept>

#include "unique_fd.h"

namespace tabload::test {

struct HeldForWriting::Native {
    UniqueFd fd;
};

HeldForWriting::HeldForWriting(const std::string& path)
    : native_(std::make_unique<Native>(Native{UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC))})) {
    if (!native_->fd || ::flock(native_->fd.Get(), LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("cannot lock " + path);
}

HeldForWriting::~HeldForWriting() = default;

bool WriterCouldOpen(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace tabload::test
