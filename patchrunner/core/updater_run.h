#pragma once
// The run of the updater, step by step in the order they happen.
#include <chrono>
#include <functional>
#include <string>

namespace patchrunner {

struct RunSettings {
    std::string lockFilePath;
    /// Handles the window messages already waiting, between the steps and while waiting.
    std::function<void()> dispatchMessages = [] {};
    /// Pause before each look at the lock.
    std::chrono::milliseconds pause{1000};
};

/// Sleeps, then looks whether the application still runs, and repeats until it has ended.
/// The first look comes after one pause; there is no limit on the rounds.
void WaitForApplicationEnd(const RunSettings& settings);

/// The whole run for the updater's first argument: forms the paths, waits for the
/// application, moves the update over the application folder, removes the update folder
/// ("Update" stays) and starts the application. An empty argument ends it at once. The
/// first failure escapes as a patchrunner::Exception; nothing is undone.
void RunUpdater(const std::string& argument, const RunSettings& settings);

}  // namespace patchrunner
