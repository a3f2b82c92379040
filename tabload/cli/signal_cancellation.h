#pragma once
// Signals of tabload-cli, handled from the program's start to its end. SIGINT and
// SIGTERM are noted (ReceivedSignal) and ask the run's StopRequest to stop; the
// database call in progress, if any, is cancelled from a watcher thread, and the
// run notices the stop before its next line, fails and rolls back. A cancel that
// gets no answer (a stopped server, a dead link) is followed, after a short grace,
// by dropping the connection on this side, so the run ends in seconds whatever
// the server or the link do; never while the commit is under way. A second one
// ends the program at once. SIGPIPE and SIGXFSZ are ignored: a write that fails is
// an error of that write, never the end of the program. On Windows Ctrl+C counts
// as SIGINT, and Ctrl+Break or the console closing as SIGTERM.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "stop_request.h"

namespace tabload {

class SignalCancellation {
public:
    /// How long a cancelled run has to let go of the database before the
    /// connection is dropped.
    static constexpr std::chrono::seconds kCancelGrace{3};

    /// Installs the handlers; there is one instance, made first thing in main.
    SignalCancellation();
    /// Stops the watcher and puts the previous handlers back.
    ~SignalCancellation();
    SignalCancellation(const SignalCancellation&) = delete;
    SignalCancellation& operator=(const SignalCancellation&) = delete;

    /// While one lives, a signal asks `stop` (at once, from the handler) and runs
    /// `cancelCall` on another thread; when the Target still lives kCancelGrace
    /// later, `dropConnection` runs, which gives false when it must not (the commit
    /// is under way). After a signal, the Target's end runs `dropConnection` too,
    /// so that ending the connection waits on nothing. Both may run at any moment
    /// until the Target's end, which waits for them.
    class Target {
    public:
        Target(SignalCancellation& owner, StopRequest& stop, std::function<void()> cancelCall,
               std::function<bool()> dropConnection = {});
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
    void Watch();
    /// Cancels the Target that lives (or the next one), then drops its connection
    /// when it has not let go after the grace.
    void StopTarget(std::unique_lock<std::mutex>& state);

    // Held shared while a callback runs, exclusively to change them.
    std::shared_mutex callbacksMutex_;
    std::function<void()> cancelCall_;
    std::function<bool()> dropConnection_;

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    unsigned targetNumber_ = 0;  // under stateMutex_, counts the Targets made
    bool targetLives_ = false;   // under stateMutex_
    bool ending_ = false;        // under stateMutex_

    std::thread watcher_;
};

/// The first SIGINT or SIGTERM received since the program started, else 0.
int ReceivedSignal() noexcept;

}  // namespace tabload
