#pragma once
// The fault injection of the tests: PATCHRUNNER_KILL_BEFORE_CHANGE=k ends the run at once
// just before its k-th change to the folders, as a crash or a power cut would.
#include <functional>

namespace patchrunner {

/// The hook for RunSettings::beforeChange that the variable asks for; one that does
/// nothing when it is unset or empty. Every copy of the hook counts down the same count,
/// so the k-th change of the run is the one stopped, however the hook is passed on.
std::function<void()> KillBeforeChangeFromEnvironment();

/// Ends this process at once, leaving everything as it is (Linux: SIGKILL; Windows:
/// TerminateProcess). One implementation per system.
[[noreturn]] void KillThisProcess();

}  // namespace patchrunner
