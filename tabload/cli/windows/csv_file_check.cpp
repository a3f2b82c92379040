#include "csv_file_check.h"

#include <windows.h>

#include "system_text.h"
#include "unique_handle.h"

namespace tabload {

std::optional<std::string> CsvProblem(const std::string& path) {
    const windows::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return "--csv " + path + ": " + windows::SystemText(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder =
        ::GetFileInformationByHandle(file.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder || ::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return "--csv must name a regular file (a pipe or a device cannot be read twice): " + path;
    return std::nullopt;
}

}  // namespace tabload
