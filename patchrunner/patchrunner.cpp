// patchrunner: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <cxxabi.h>
#include <signal.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "app_lock.h"
#include "error_box.h"
#include "error_text.h"
#include "errors.h"
#include "message_pump.h"
#include "updater_run.h"

namespace {

std::string TypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && name ? name.get() : type.name();
}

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
    std::string report, diagnosis;
    try {
        RunSettings settings;
        settings.lockFilePath = LockFilePath();
        settings.dispatchMessages = DispatchPendingMessages;
        settings.beforeChange = KillBeforeChange();
        RunUpdater(argument, settings);
        return EXIT_SUCCESS;
    } catch (const Exception& failure) {
        report = FormatErrorText(failure.kind(), ModuleFileName(), failure.address(), failure.what());
        diagnosis = FormatDiagnosis(failure.step(), failure.path(), failure.what());
    } catch (const std::exception& failure) {
        report = FormatErrorText(TypeName(typeid(failure)), ModuleFileName(), nullptr, failure.what());
        diagnosis = FormatDiagnosis({}, {}, failure.what());
    }
    ReportFailure(report, diagnosis, argc, argv);
    return EXIT_FAILURE;
}
