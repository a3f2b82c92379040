#include <cerrno>

#include "error_text.h"

namespace patchrunner {

std::string ModuleFileName() {
    // The name the program was started by; /proc/self/exe would read "... (deleted)" once
    // an update has replaced the updater's own file.
    return program_invocation_short_name;
}

}  // namespace patchrunner
