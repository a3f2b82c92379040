#include "display_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "unique_fd.h"

namespace patchrunner {
namespace {

using Clock = std::chrono::steady_clock;

// True once the child has written its byte; false when it closed the pipe without one
// (it ended) or the bound passed.
bool DisplayAnsweredInTime(const UniqueFd& pipe, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{pipe.Get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char byte = 0;
        const ssize_t got = ::read(pipe.Get(), &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 1;
    }
}

}  // namespace

void RunInDisplayChild(const std::function<void(const std::function<void()>& displayAnswered)>& body,
                       std::chrono::milliseconds bound) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        readEnd.Reset();
        // A box left behind by a killed updater would speak for a run that is gone.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) std::_Exit(EXIT_FAILURE);
        // Qt calls exit() when its display goes away; the exit handlers and destructors
        // that came with the fork are the caller's, not the child's to run.
        std::atexit([] { std::_Exit(EXIT_FAILURE); });
        try {
            body([&writeEnd] {
                const char byte = 1;
                if (writeEnd) (void)!::write(writeEnd.Get(), &byte, 1);
                writeEnd.Reset();
            });
        } catch (...) {
            std::_Exit(EXIT_FAILURE);
        }
        std::_Exit(EXIT_SUCCESS);
    }
    writeEnd.Reset();
    // Once the display has answered, the box waits for its click, as long as that takes.
    if (!DisplayAnsweredInTime(readEnd, bound)) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace patchrunner
