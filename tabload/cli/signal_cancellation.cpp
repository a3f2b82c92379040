#include "signal_cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace tabload {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> receivedSignal{0};
int wakeRead = -1;
int wakeWrite = -1;
struct sigaction previous[std::size(kSignals)];

void OnSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    receivedSignal.compare_exchange_strong(none, signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

int ReceivedSignal() noexcept { return receivedSignal.load(); }

SignalCancellation::SignalCancellation(std::function<void()> cancelCall) : cancelCall_(std::move(cancelCall)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
    wakeRead = fds[0];
    wakeWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns, so the run can stop.
    // SA_RESETHAND: a second signal ends the program as usual.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
    watcher_ = std::thread([this] {
        pollfd wait{wakeRead, POLLIN, 0};
        while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        if (ReceivedSignal() != 0) cancelCall_();
    });
}

SignalCancellation::~SignalCancellation() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    watcher_.join();
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

}  // namespace tabload
