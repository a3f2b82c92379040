#include "updater_run.h"

#include <thread>

#include "app_launch.h"
#include "app_lock.h"
#include "app_paths.h"
#include "tree_removal.h"
#include "uIOUtilsEx.h"

namespace patchrunner {

void WaitForApplicationEnd(const RunSettings& settings) {
    for (;;) {
        std::this_thread::sleep_for(settings.pause);
        if (!ApplicationRunning(settings.lockFilePath)) return;
        settings.dispatchMessages();
    }
}

void RunUpdater(const std::string& argument, const RunSettings& settings) {
    if (argument.empty()) return;
    const UpdaterPaths paths = FormUpdaterPaths(argument);

    WaitForApplicationEnd(settings);
    settings.dispatchMessages();

    MoveDirectoryFiles(paths.updateFolder, "*.*", paths.applicationFolder, true);
    settings.dispatchMessages();

    DeleteDirectoryTree(paths.updateFolder);
    settings.dispatchMessages();

    StartApplication(paths.executable, paths.applicationFolder);
}

}  // namespace patchrunner
