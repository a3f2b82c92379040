// Windows: LoadLibraryA and GetProcAddress. The library is pinned once loaded,
// the counterpart of RTLD_NODELETE: FreeLibrary never unmaps it under the engine's threads.
#include "shared_library.h"

#include <windows.h>

#include <string_view>

namespace tabload {

// gds32.dll is the name InterBase gave the library and Firebird installs as a copy
// on request; fbclient.dll is the library itself.
std::vector<std::string> SystemClientLibraryNames() { return {"gds32.dll", "fbclient.dll"}; }

namespace {

std::string SystemText(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message(text ? std::string_view(text, length) : std::string_view());
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    const std::string code = "error " + std::to_string(error);
    return message.empty() ? code : message + " (" + code + ")";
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
        whyNot = SystemText(error);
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
