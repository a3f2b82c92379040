#include <windows.h>

#include "error_text.h"
#include "wide_text.h"

namespace patchrunner {

std::string ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "patchrunner.exe";
        // A path that does not fit comes back cut to the buffer's size.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t last = path.find_last_of(L"\\/");
    return windows::Narrow(last == std::wstring::npos ? path : path.substr(last + 1));
}

}  // namespace patchrunner
