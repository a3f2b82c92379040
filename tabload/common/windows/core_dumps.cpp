#include "core_dumps.h"

#include <windows.h>

// MinGW's werapi.h does not compile on its own; the one call it is needed for.
extern "C" HRESULT WINAPI WerAddExcludedApplication(PCWSTR exeName, BOOL allUsers);

namespace tabload {

void RefuseCoreDumps() noexcept {
    // Windows Error Reporting keeps a dump of a faulting process unless the
    // program is excluded from it; no error box either, for scripts.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length > 0 && length < MAX_PATH) ::WerAddExcludedApplication(program, FALSE);
}

}  // namespace tabload
