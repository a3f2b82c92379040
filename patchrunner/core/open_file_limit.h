#pragma once
// Lifting the limit of open files for a while, where the system has one per process.
#include <memory>

namespace patchrunner {

/// Linux: raises the soft limit of open descriptors to the hard limit, and puts it back
/// when it goes, so that a program started later gets the usual limit. Windows has no
/// such limit: nothing is done.
class OpenFileLimitRaised {
public:
    OpenFileLimitRaised();
    OpenFileLimitRaised(const OpenFileLimitRaised&) = delete;
    OpenFileLimitRaised& operator=(const OpenFileLimitRaised&) = delete;
    ~OpenFileLimitRaised();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace patchrunner
