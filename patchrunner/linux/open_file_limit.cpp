#include "open_file_limit.h"

#include <sys/resource.h>

namespace patchrunner {

struct OpenFileLimitRaised::Saved {
    rlimit original;
};

OpenFileLimitRaised::OpenFileLimitRaised() {
    rlimit original{};
    if (::getrlimit(RLIMIT_NOFILE, &original) != 0 || original.rlim_cur >= original.rlim_max) return;
    rlimit raised = original;
    raised.rlim_cur = raised.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) saved_ = std::make_unique<Saved>(Saved{original});
}

OpenFileLimitRaised::~OpenFileLimitRaised() {
    if (saved_) ::setrlimit(RLIMIT_NOFILE, &saved_->original);
}

}  // namespace patchrunner
