#pragma once
// Lifting the soft limit of open descriptors for a while.
#include <sys/resource.h>

namespace patchrunner {

/// Raises the soft limit of open descriptors to the hard limit, and puts it back when it
/// goes, so that a program started later gets the usual limit.
class OpenFileLimitRaised {
public:
    OpenFileLimitRaised();
    OpenFileLimitRaised(const OpenFileLimitRaised&) = delete;
    OpenFileLimitRaised& operator=(const OpenFileLimitRaised&) = delete;
    ~OpenFileLimitRaised();

private:
    rlimit original_{};
    bool raised_ = false;
};

}  // namespace patchrunner
