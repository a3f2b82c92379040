#include "stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <stdexcept>

#include "signal_cancellation.h"

namespace tabload {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

std::atomic<int> receivedSignal{0};
std::atomic<const char*> removeOnForcedEnd[2] = {nullptr, nullptr};
std::atomic<StopRequest*> stopTarget{nullptr};

int wakeRead = -1;
int wakeWrite = -1;
struct sigaction previousStop[std::size(kStopSignals)];
struct sigaction previousIgnored[std::size(kIgnoredSignals)];

// Also reached through the client library's own handler, which calls the
// handlers it found installed: the second signal is ended here, not by flags.
void OnSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (!receivedSignal.compare_exchange_strong(none, signal)) {
        for (auto& slot : removeOnForcedEnd)
            if (const char* path = slot.load()) ::unlink(path);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
        ::raise(signal);  // delivered as soon as this handler returns
        errno = savedErrno;
        return;
    }
    // Heard by the run before its next line, however long the watcher takes.
    if (StopRequest* stop = stopTarget.load()) stop->Ask(stop_signals::StopReason(signal));
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

int ReceivedSignal() noexcept { return receivedSignal.load(); }

void SignalCancellation::RemoveOnForcedEnd(const char* path, int slot) noexcept {
    removeOnForcedEnd[slot == 1 ? 1 : 0].store(path);
}

namespace stop_signals {

const char* StopReason(int signal) noexcept {
    return signal == SIGINT ? "Interrupted (SIGINT)" : "Terminated (SIGTERM)";
}

void SetStopTarget(StopRequest* stop) noexcept { stopTarget.store(stop); }

void Install() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
    wakeRead = fds[0];
    wakeWrite = fds[1];
    // Installed before the client library is loaded: it keeps these handlers
    // and calls them from its own.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read (the password prompt) returns, so the program can stop.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previousStop[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i)
        ::sigaction(kIgnoredSignals[i], &ignore, &previousIgnored[i]);
}

void Uninstall() noexcept {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previousStop[i], nullptr);
    for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i)
        ::sigaction(kIgnoredSignals[i], &previousIgnored[i], nullptr);
}

void WaitForWake() noexcept {
    pollfd wait{wakeRead, POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
}

void Wake() noexcept {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
}

void Close() noexcept {
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

}  // namespace stop_signals

}  // namespace tabload
