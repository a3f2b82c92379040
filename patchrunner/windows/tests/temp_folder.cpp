#include "temp_folder.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace patchrunner::windows::test {

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, base) == 0) throw std::runtime_error("GetTempPathW failed");
    for (unsigned attempt = 0;; ++attempt) {
        path_ = std::filesystem::path(base) /
                (L"patchrunner-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
        if (std::filesystem::create_directory(path_)) return;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ProgramFolder() {
    std::wstring name(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return std::filesystem::path(name).parent_path();
}

}  // namespace patchrunner::windows::test
