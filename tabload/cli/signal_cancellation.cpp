#include "signal_cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace tabload {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

std::atomic<int> receivedSignal{0};
std::atomic<const char*> removeOnForcedEnd[2] = {nullptr, nullptr};
std::atomic<StopRequest*> stopTarget{nullptr};

const char* StopReason(int signal) { return signal == SIGINT ? "Interrupted (SIGINT)" : "Terminated (SIGTERM)"; }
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
    if (StopRequest* stop = stopTarget.load()) stop->Ask(StopReason(signal));
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

int ReceivedSignal() noexcept { return receivedSignal.load(); }

void SignalCancellation::RemoveOnForcedEnd(const char* path, int slot) noexcept {
    removeOnForcedEnd[slot == 1 ? 1 : 0].store(path);
}

SignalCancellation::SignalCancellation() {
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
    watcher_ = std::thread([this] { Watch(); });
}

void SignalCancellation::Watch() {
    pollfd wait{wakeRead, POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    if (ReceivedSignal() == 0) return;
    std::unique_lock state(stateMutex_);
    // A Target made after the signal (the run was only starting) is stopped as well.
    stateChanged_.wait(state, [this] { return targetLives_ || ending_; });
    if (!ending_) StopTarget(state);
}

void SignalCancellation::StopTarget(std::unique_lock<std::mutex>& state) {
    const unsigned target = targetNumber_;
    state.unlock();
    // On a thread of its own: the cancel goes to the server and may wait there,
    // and the grace must run out all the same.
    std::thread cancelling([this] {
        const std::shared_lock calls(callbacksMutex_);
        if (cancelCall_) cancelCall_();
    });
    state.lock();
    const bool letGo = stateChanged_.wait_for(
        state, kCancelGrace, [&] { return ending_ || !targetLives_ || targetNumber_ != target; });
    state.unlock();
    if (!letGo) {
        const std::shared_lock calls(callbacksMutex_);
        if (dropConnection_) dropConnection_();
    }
    cancelling.join();
}

SignalCancellation::~SignalCancellation() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previousStop[i], nullptr);
    for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i)
        ::sigaction(kIgnoredSignals[i], &previousIgnored[i], nullptr);
    {
        const std::lock_guard state(stateMutex_);
        ending_ = true;
    }
    stateChanged_.notify_all();
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    watcher_.join();
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

SignalCancellation::Target::Target(SignalCancellation& owner, StopRequest& stop, std::function<void()> cancelCall,
                                   std::function<bool()> dropConnection)
    : owner_(owner) {
    {
        const std::unique_lock calls(owner_.callbacksMutex_);
        owner_.cancelCall_ = std::move(cancelCall);
        owner_.dropConnection_ = std::move(dropConnection);
    }
    stopTarget.store(&stop);
    if (const int signal = ReceivedSignal()) stop.Ask(StopReason(signal));
    {
        const std::lock_guard state(owner_.stateMutex_);
        ++owner_.targetNumber_;
        owner_.targetLives_ = true;
    }
    owner_.stateChanged_.notify_all();
}

SignalCancellation::Target::~Target() {
    {
        const std::lock_guard state(owner_.stateMutex_);
        owner_.targetLives_ = false;
    }
    owner_.stateChanged_.notify_all();
    stopTarget.store(nullptr);
    const std::unique_lock calls(owner_.callbacksMutex_);
    // Stopped, the run has let go of the database: ending the connection then
    // must not wait on a server that may have stopped answering since.
    if (ReceivedSignal() != 0 && owner_.dropConnection_) owner_.dropConnection_();
    owner_.cancelCall_ = nullptr;
    owner_.dropConnection_ = nullptr;
}

}  // namespace tabload
