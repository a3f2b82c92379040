// patchrunner: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <signal.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

#include "app_lock.h"
#include "error_box.h"
#include "message_pump.h"
#include "updater_run.h"

namespace {

// The fault injection of the tests: PATCHRUNNER_KILL_BEFORE_CHANGE=k kills the run with
// SIGKILL just before its k-th change to the folders, as a crash or a power cut would.
std::function<void()> KillBeforeChange() {
    const char* value = std::getenv("PATCHRUNNER_KILL_BEFORE_CHANGE");
    if (value == nullptr || *value == '\0') return [] {};
    return [remaining = std::atol(value)]() mutable {
        if (--remaining == 0) ::raise(SIGKILL);
    };
}

}  // namespace

int main(int argc, char** argv) {
    // System error texts in the user's language; nothing else depends on the locale.
    std::setlocale(LC_MESSAGES, "");

    using namespace patchrunner;
    const std::string argument = argc > 1 ? argv[1] : "";
    RunSettings settings;
    settings.lookAtApplication = [lockFile = LockFilePath()] { return ProbeApplication(lockFile); };
    settings.dispatchMessages = DispatchPendingMessages;
    settings.beforeChange = KillBeforeChange();
    const auto failure = RunUpdaterReportingFailure(argument, settings);
    if (!failure) return EXIT_SUCCESS;
    ReportFailure(failure->text, failure->diagnosis, argc, argv);
    return EXIT_FAILURE;
}
