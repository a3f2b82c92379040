#pragma once
// Signals of tabload-cli, handled from the program's start to its end. SIGINT and
// SIGTERM are noted (ReceivedSignal) and ask the run's StopRequest to stop; the
// database call in progress, if any, is cancelled from a watcher thread, and the
// run notices the stop before its next line, fails and rolls back. A second one ends the program at once. SIGPIPE and
// SIGXFSZ are ignored: a write that fails is an error of that write, never the
// end of the program.
#include <functional>
#include <mutex>
#include <thread>

#include "stop_request.h"

namespace tabload {

class SignalCancellation {
public:
    /// Installs the handlers; there is one instance, made first thing in main.
    SignalCancellation();
    /// Stops the watcher and puts the previous handlers back.
    ~SignalCancellation();
    SignalCancellation(const SignalCancellation&) = delete;
    SignalCancellation& operator=(const SignalCancellation&) = delete;

    /// While one lives, a signal asks `stop` (at once, from the handler) and runs
    /// `cancelCall` on the watcher thread.
    class Target {
    public:
        Target(SignalCancellation& owner, StopRequest& stop, std::function<void()> cancelCall);
        ~Target();
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;

    private:
        SignalCancellation& owner_;
    };

    /// A file the second signal removes before the program ends (the rejects
    /// file under its temporary name in slot 0, the report's in slot 1);
    /// nullptr for none. The text must stay valid until it is replaced.
    static void RemoveOnForcedEnd(const char* path, int slot = 0) noexcept;

private:
    std::mutex mutex_;
    std::function<void()> cancelCall_;
    std::thread watcher_;
};

/// The first SIGINT or SIGTERM received since the program started, else 0.
int ReceivedSignal() noexcept;

}  // namespace tabload
