#include "updater_run.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <typeinfo>

#include "app_launch.h"
#include "app_paths.h"
#include "error_text.h"
#include "errors.h"
#include "folder_lock.h"
#include "host_path.h"
#include "messages.h"
#include "move_directory.h"
#include "open_file_limit.h"
#include "platform_files.h"
#include "tree_removal.h"

namespace patchrunner {
namespace {

using Clock = std::chrono::steady_clock;

// "Update" is below the application folder, so it is not followed when it is a link,
// just as the update folder itself is not.
void RefuseLinkedUpdateFolder(const UpdaterPaths& paths) {
    const std::string parent = host_path::FolderPart(paths.updateFolder);
    platform::OsError error;
    if (platform::LookAt(parent, error).kind == platform::EntryKind::Link)
        RaiseAt(EInOutError(messages::kInvalidDirectoryName), parent);
}

std::string TypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && name ? name.get() : type.name();
}

// Beside the update folder, in "Update": on the application's file system, and left
// alone by the removal of the update folder.
std::string JournalPath(const UpdaterPaths& paths) {
    return host_path::Join(host_path::FolderPart(paths.updateFolder), ".patchrunner-journal");
}

}  // namespace

void WaitForApplicationEnd(const RunSettings& settings) {
    std::optional<Clock::time_point> undecidedSince;
    for (;;) {
        std::this_thread::sleep_for(settings.pause);
        const Probe probe = settings.lookAtApplication();
        if (probe.result == ProbeResult::Ended) return;
        if (probe.result == ProbeResult::Running) {
            undecidedSince.reset();
        } else if (!undecidedSince) {
            undecidedSince = Clock::now();
        } else if (Clock::now() - *undecidedSince >= settings.undecidedLimit) {
            RaiseAt(EInOutError(messages::kApplicationStateUnknown + ": " + probe.reason), probe.path);
        }
        settings.dispatchMessages();
    }
}

void RunUpdater(const std::string& argument, const RunSettings& settings) {
    if (argument.empty()) return;
    const char* step = "forming the paths";
    // Named on standard error when the failure itself names no path.
    std::string subject = argument;
    try {
        const UpdaterPaths paths = FormUpdaterPaths(argument);

        subject.clear();
        step = "waiting for another run on the application folder";
        const FolderLock runLock = FolderLock::Acquire(paths.applicationFolder);

        step = "waiting for the application to end";
        WaitForApplicationEnd(settings);
        settings.dispatchMessages();

        {
            // A tree as deep as paths may be holds a descriptor per level and side.
            const OpenFileLimitRaised openFiles;
            const MoveOptions options{JournalPath(paths), settings.beforeChange};
            step = "checking the update folder";
            RefuseLinkedUpdateFolder(paths);
            step = "putting right what an interrupted run left";
            const Recovery recovery = RecoverInterruptedMove(paths.updateFolder, paths.applicationFolder, options);

            if (recovery != Recovery::Finished) {
                step = "moving the update";
                subject = paths.updateFolder;
                MoveDirectoryFiles(paths.updateFolder, "*.*", paths.applicationFolder, true, options);
                settings.dispatchMessages();
            }

            step = "removing the update folder";
            subject = paths.updateFolder;
            // An interrupted run that had finished moving may have removed it already.
            if (recovery != Recovery::Finished || host_path::IsFolder(paths.updateFolder))
                DeleteDirectoryTree(paths.updateFolder);
            settings.dispatchMessages();
        }

        StartApplication(paths.executable, paths.applicationFolder);
    } catch (Exception& failure) {
        failure.SetStep(step);
        if (!subject.empty()) failure.SetPath(subject);
        throw;
    }
}

std::optional<FailureReport> RunUpdaterReportingFailure(const std::string& argument, const RunSettings& settings) {
    try {
        RunUpdater(argument, settings);
        return std::nullopt;
    } catch (const Exception& failure) {
        return FailureReport{FormatErrorText(failure.kind(), ModuleFileName(), failure.address(), failure.what()),
                             FormatDiagnosis(failure.step(), failure.path(), failure.what())};
    } catch (const std::exception& failure) {
        return FailureReport{FormatErrorText(TypeName(typeid(failure)), ModuleFileName(), nullptr, failure.what()),
                             FormatDiagnosis({}, {}, failure.what())};
    }
}

}  // namespace patchrunner
