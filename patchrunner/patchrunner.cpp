// patchrunner: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <cxxabi.h>

#include <clocale>
#include <cstdlib>
#include <exception>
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

}  // namespace

int main(int argc, char** argv) {
    // System error texts in the user's language; nothing else depends on the locale.
    std::setlocale(LC_MESSAGES, "");

    using namespace patchrunner;
    const std::string argument = argc > 1 ? argv[1] : "";
    std::string report;
    try {
        RunSettings settings;
        settings.lockFilePath = LockFilePath();
        settings.dispatchMessages = DispatchPendingMessages;
        RunUpdater(argument, settings);
        return EXIT_SUCCESS;
    } catch (const Exception& failure) {
        report = FormatErrorText(failure.kind(), ModuleFileName(), failure.address(), failure.what());
    } catch (const std::exception& failure) {
        report = FormatErrorText(TypeName(typeid(failure)), ModuleFileName(), nullptr, failure.what());
    }
    ReportFailure(report, argc, argv);
    return EXIT_FAILURE;
}
