#include "fault_injection.h"

#include <cstdlib>
#include <memory>

namespace patchrunner {

std::function<void()> KillBeforeChangeFromEnvironment() {
    const char* value = std::getenv("PATCHRUNNER_KILL_BEFORE_CHANGE");
    if (value == nullptr || *value == '\0') return [] {};
    return [remaining = std::make_shared<long>(std::strtol(value, nullptr, 10))] {
        if (--*remaining == 0) KillThisProcess();
    };
}

}  // namespace patchrunner
