#include <windows.h>

#include <cstdlib>

#include "fault_injection.h"

namespace patchrunner {

void KillThisProcess() {
    ::TerminateProcess(::GetCurrentProcess(), 9);
    std::abort();  // not reached: the process ends with the call
}

}  // namespace patchrunner
