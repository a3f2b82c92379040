#pragma once
// SIGINT and SIGTERM stop a running import: the database call in progress is
// cancelled from a watcher thread, and the run notices the signal before its
// next line, fails, and rolls back. A second signal ends the program at once.
#include <functional>
#include <thread>

namespace tabload {

class SignalCancellation {
public:
    /// Installs the handlers; `cancelCall` runs on the watcher thread when a signal comes.
    explicit SignalCancellation(std::function<void()> cancelCall);
    /// Stops the watcher and puts the previous handlers back.
    ~SignalCancellation();
    SignalCancellation(const SignalCancellation&) = delete;
    SignalCancellation& operator=(const SignalCancellation&) = delete;

private:
    std::function<void()> cancelCall_;
    std::thread watcher_;
};

/// The signal received while a SignalCancellation was installed, else 0.
int ReceivedSignal() noexcept;

}  // namespace tabload
