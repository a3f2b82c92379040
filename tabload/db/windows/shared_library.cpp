// Windows: LoadLibraryA and GetProcAddress. The library is pinned once loaded,
// the counterpart of RTLD_NODELETE: FreeLibrary never unmaps it under the engine's threads.
#include "shared_library.h"

#include <windows.h>

#include <string_view>

#include "system_text.h"

namespace tabload {

// gds32.dll is the name InterBase gave the library and Firebird installs as a copy
// on request; fbclient.dll is the library itself.
std::vector<std::string> SystemClientLibraryNames() { return {"gds32.dll", "fbclient.dll"}; }

namespace {

// The system's words with the number, which tells a damaged library from a missing one.
std::string LoadFailure(DWORD error) {
    const std::string code = "error " + std::to_string(error);
    const std::string text = windows::SystemText(error);
    return text == code ? code : text + " (" + code + ")";
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& name, std::string& whyNot) {
    // Beside the program, the system's folders and PATH, never the current folder: a
    // gds32.dll left there (a download folder, a share) would run as the client.
    SetDllDirectoryA("");
    // No box from the system for a library that is missing or damaged: the caller says it.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name.c_str());
    const DWORD error = GetLastError();
    SetErrorMode(previousMode);
    if (!module) {
        whyNot = LoadFailure(error);
        return std::nullopt;
    }
    HMODULE pinned = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(module), &pinned);
    return SharedLibrary(module);
}

void* SharedLibrary::Find(const char* symbol) const noexcept {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_.get()), symbol));
}

void SharedLibrary::Closer::operator()(void* handle) const noexcept {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace tabload
