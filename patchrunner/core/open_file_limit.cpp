#include "open_file_limit.h"

namespace patchrunner {

OpenFileLimitRaised::OpenFileLimitRaised() {
    if (::getrlimit(RLIMIT_NOFILE, &original_) != 0 || original_.rlim_cur >= original_.rlim_max) return;
    rlimit raised = original_;
    raised.rlim_cur = raised.rlim_max;
    raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

OpenFileLimitRaised::~OpenFileLimitRaised() {
    if (raised_) ::setrlimit(RLIMIT_NOFILE, &original_);
}

}  // namespace patchrunner
