#pragma once
// The run of the updater, step by step in the order they happen.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "application_probe.h"

namespace patchrunner {

struct RunSettings {
    /// One look at whether the application still runs (Linux: its lock file; Windows:
    /// its mutex and its executable).
    std::function<Probe()> lookAtApplication = [] { return Probe{ProbeResult::Ended, {}, {}}; };
    /// Handles the window messages already waiting, between the steps and while waiting.
    std::function<void()> dispatchMessages = [] {};
    /// Pause before each look at the lock.
    std::chrono::milliseconds pause{1000};
    /// How long looks that cannot tell whether the application runs may go on before
    /// the run gives up; such a look never counts as "ended".
    std::chrono::milliseconds undecidedLimit{60000};
    /// Called before each change to the folders; lets a test stop the run there.
    std::function<void()> beforeChange = [] {};
};

/// Sleeps, then looks whether the application still runs, and repeats until it has ended.
/// The first look comes after one pause; there is no limit while the application is seen
/// running. Looks that cannot tell for `undecidedLimit` raise EInOutError.
void WaitForApplicationEnd(const RunSettings& settings);

/// The whole run for the updater's first argument: forms the paths, takes the
/// application folder for this run alone, waits for the application, puts right what a
/// killed run left, moves the update over the application folder, removes the update
/// folder ("Update" stays) and starts the application. An empty argument ends it at
/// once. The first failure escapes as a patchrunner::Exception naming its step; the
/// application folder then holds the old version and the update folder the whole update.
void RunUpdater(const std::string& argument, const RunSettings& settings);

struct FailureReport {
    std::string text;       ///< for the error box (FormatErrorText)
    std::string diagnosis;  ///< the line for standard error (FormatDiagnosis)
};

/// RunUpdater, with its failure turned into the report the user sees.
std::optional<FailureReport> RunUpdaterReportingFailure(const std::string& argument, const RunSettings& settings);

}  // namespace patchrunner
