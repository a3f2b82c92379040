#include "killed_run.h"

#include <signal.h>

#include <chrono>
#include <utility>

#include "app_lock.h"
#include "child_process.h"

namespace patchrunner::test {

RunSettings RunSettingsWithoutApplication(const std::filesystem::path& absentLock, std::function<void()> beforeChange) {
    RunSettings settings;
    settings.lookAtApplication = [lock = absentLock.string()] { return ProbeApplication(lock); };
    settings.pause = std::chrono::milliseconds(0);
    settings.beforeChange = std::move(beforeChange);
    return settings;
}

int RunKilledBeforeChange(const std::filesystem::path& program, RunSettings settings, int killAt) {
    if (killAt > 0) {
        settings.beforeChange = [remaining = killAt]() mutable {
            if (--remaining == 0) ::raise(SIGKILL);
        };
    }
    return RunForked([&] { RunUpdater(program.string(), settings); });
}

}  // namespace patchrunner::test
