#pragma once
// A piece of work that needs the display, run where a display that never answers cannot
// hold the updater: in a child process with a bound on the time until it is up.
#include <chrono>
#include <functional>

namespace patchrunner {

/// Calls `body` in a forked child and returns once the child has ended. `body` calls the
/// function it is given once the display has answered; a child that has not done so
/// within `bound` is killed. However the child ends (an abort included), the caller goes
/// on. The child dies with the caller. Call it while this process has one thread only.
void RunInDisplayChild(const std::function<void(const std::function<void()>& displayAnswered)>& body,
                       std::chrono::milliseconds bound);

}  // namespace patchrunner
