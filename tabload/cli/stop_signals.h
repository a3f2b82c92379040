#pragma once
// The platform's side of SignalCancellation: how the stop signals are caught and
// how the watcher thread hears of one. The first stop is noted (ReceivedSignal),
// asks the StopRequest set here at once and wakes the watcher; a second ends the
// program at once, after removing the files RemoveOnForcedEnd names.
#include "stop_request.h"

namespace tabload::stop_signals {

/// Catches the stop signals (and ignores those that must not end the program)
/// until Uninstall; before the client library is loaded, which keeps them.
void Install();
/// Puts the previous handling back.
void Uninstall() noexcept;
/// Blocks until a stop signal has come or Wake was called.
void WaitForWake() noexcept;
/// Ends a WaitForWake, for the program's end.
void Wake() noexcept;
/// Lets go of what the waking took, once nothing waits any more.
void Close() noexcept;

/// The run a stop signal asks at once; nullptr for none.
void SetStopTarget(StopRequest* stop) noexcept;
/// The words a stop gives the run, for the signal ReceivedSignal gave.
const char* StopReason(int signal) noexcept;

}  // namespace tabload::stop_signals
