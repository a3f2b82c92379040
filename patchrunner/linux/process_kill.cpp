#include <signal.h>

#include <cstdlib>

#include "fault_injection.h"

namespace patchrunner {

void KillThisProcess() {
    ::raise(SIGKILL);
    std::abort();  // not reached: SIGKILL cannot be caught
}

}  // namespace patchrunner
