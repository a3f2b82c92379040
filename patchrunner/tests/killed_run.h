#pragma once
// The updater's whole run as the kill tables drive it: in a child process, killed
// before one of its changes, with no application to wait for.
#include <filesystem>
#include <functional>

#include "updater_run.h"

namespace patchrunner::test {

/// A run that waits for no application (`absentLock` names no file) and never pauses;
/// `beforeChange` sees every change.
RunSettings RunSettingsWithoutApplication(const std::filesystem::path& absentLock,
                                          std::function<void()> beforeChange = [] {});

/// The run of `program` with `settings` in a forked child, killed with SIGKILL before its
/// change number `killAt` (0: never). Gives the exit code, 128 + the signal, or 1 after
/// a failure.
int RunKilledBeforeChange(const std::filesystem::path& program, RunSettings settings, int killAt);

}  // namespace patchrunner::test
