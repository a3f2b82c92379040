#include "app_launch.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <string>

#include "host_path.h"

extern char** environ;

namespace patchrunner {
namespace {

// Between fork and exec only async-signal-safe calls are made; everything they need is
// prepared before the fork.
[[noreturn]] void ExecInChild(const char* executable, const char* folder, int highestFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (folder != nullptr && ::chdir(folder) != 0) ::_exit(127);
    if (::close_range(3, ~0U, 0) != 0)
        for (int fd = 3; fd <= highestFd; ++fd) ::close(fd);
    char* const argv[] = {const_cast<char*>(executable), nullptr};
    ::execve(executable, argv, environ);
    ::_exit(127);
}

int HighestPossibleFd() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
        return 65535;
    return static_cast<int>(limit.rlim_cur) - 1;
}

}  // namespace

void StartApplication(const std::string& executable, const std::string& workingFolder) {
    // The folder change happens before exec, so a relative path is made absolute first.
    std::string program = executable;
    if (!program.starts_with(host_path::kSeparator)) {
        try {
            program = host_path::Join(host_path::ExpandedForm("."), executable);
        } catch (const std::exception&) {
            return;  // no current folder: the start fails, and a failed start is not reported
        }
    }
    const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    const int highestFd = HighestPossibleFd();

    const pid_t intermediate = ::fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        const pid_t application = ::fork();
        if (application == 0) ExecInChild(program.c_str(), folder, highestFd);
        ::_exit(application < 0 ? 1 : 0);
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace patchrunner
