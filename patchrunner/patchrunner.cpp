// patchrunner: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <clocale>
#include <cstdlib>
#include <string>

#include "app_lock.h"
#include "error_box.h"
#include "fault_injection.h"
#include "message_pump.h"
#include "updater_run.h"

int main(int argc, char** argv) {
    // System error texts in the user's language; nothing else depends on the locale.
    std::setlocale(LC_MESSAGES, "");

    using namespace patchrunner;
    const std::string argument = argc > 1 ? argv[1] : "";
    RunSettings settings;
    settings.lookAtApplication = [lockFile = LockFilePath()] { return ProbeApplication(lockFile); };
    settings.dispatchMessages = DispatchPendingMessages;
    settings.beforeChange = KillBeforeChangeFromEnvironment();
    const auto failure = RunUpdaterReportingFailure(argument, settings);
    if (!failure) return EXIT_SUCCESS;
    ReportFailure(failure->text, failure->diagnosis, argc, argv);
    return EXIT_FAILURE;
}
