#include "signal_cancellation.h"

#include <utility>

#include "stop_signals.h"

namespace tabload {

SignalCancellation::SignalCancellation() {
    stop_signals::Install();
    watcher_ = std::thread([this] { Watch(); });
}

void SignalCancellation::Watch() {
    stop_signals::WaitForWake();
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
    stop_signals::Uninstall();
    {
        const std::lock_guard state(stateMutex_);
        ending_ = true;
    }
    stateChanged_.notify_all();
    stop_signals::Wake();
    watcher_.join();
    stop_signals::Close();
}

SignalCancellation::Target::Target(SignalCancellation& owner, StopRequest& stop, std::function<void()> cancelCall,
                                   std::function<bool()> dropConnection)
    : owner_(owner) {
    {
        const std::unique_lock calls(owner_.callbacksMutex_);
        owner_.cancelCall_ = std::move(cancelCall);
        owner_.dropConnection_ = std::move(dropConnection);
    }
    stop_signals::SetStopTarget(&stop);
    if (const int signal = ReceivedSignal()) stop.Ask(stop_signals::StopReason(signal));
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
    stop_signals::SetStopTarget(nullptr);
    const std::unique_lock calls(owner_.callbacksMutex_);
    // Stopped, the run has let go of the database: ending the connection then
    // must not wait on a server that may have stopped answering since.
    if (ReceivedSignal() != 0 && owner_.dropConnection_) owner_.dropConnection_();
    owner_.cancelCall_ = nullptr;
    owner_.dropConnection_ = nullptr;
}

}  // namespace tabload
