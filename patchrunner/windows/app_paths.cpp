#include "app_paths.h"

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "wide_text.h"

namespace patchrunner {
namespace {

// Where the update lies below the application folder.
constexpr const char* kUpdateSubfolder = "Update\\Corvane";

// The folder part of the executable's path, split on UTF-16 units as the system splits
// it: "C:\app.exe" lies in "C:\", "\app.exe" in "\", "C:app.exe" in "C:" (the drive's
// current folder), a bare name in no folder.
std::string FolderOf(std::string_view executable) {
    const std::wstring path = windows::Widen(executable);
    const bool drive = path.size() >= 2 && path[1] == L':';
    const std::size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return drive ? windows::Narrow(path.substr(0, 2)) : std::string();
    // The separator stays after a drive (C:\) and when it is the root itself (\).
    const bool keep = last == 0 || (last == 2 && drive);
    return windows::Narrow(path.substr(0, keep ? last + 1 : last));
}

}  // namespace

UpdaterPaths FormUpdaterPaths(const std::string& executable) {
    if (host_path::IsTooLong(executable)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(executable) || host_path::HasInvalidChar(executable))
        throw EArgumentException(messages::kInvalidFileNameChars);

    UpdaterPaths paths;
    // The executable stays as given, byte for byte.
    paths.executable = executable;
    paths.applicationFolder = FolderOf(host_path::Trim(executable));
    // Without a folder the update folder lies below the updater's current folder.
    paths.updateFolder = paths.applicationFolder.empty() ? std::string(kUpdateSubfolder)
                                                         : host_path::Join(paths.applicationFolder, kUpdateSubfolder);
    return paths;
}

}  // namespace patchrunner
