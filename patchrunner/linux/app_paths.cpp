#include "app_paths.h"

#include "errors.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {
namespace {

// Where the update lies below the application folder.
constexpr const char* kUpdateSubfolder = "Update/Corvane";

}  // namespace

UpdaterPaths FormUpdaterPaths(const std::string& executable) {
    if (host_path::IsTooLong(executable)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(executable) || host_path::HasInvalidChar(executable))
        throw EArgumentException(messages::kInvalidFileNameChars);

    UpdaterPaths paths;
    paths.executable = executable;
    paths.applicationFolder = host_path::FolderPart(host_path::Trim(executable));
    // Without a folder the update folder lies below the updater's current folder.
    paths.updateFolder = paths.applicationFolder.empty() ? std::string(kUpdateSubfolder)
                                                         : host_path::Join(paths.applicationFolder, kUpdateSubfolder);
    return paths;
}

}  // namespace patchrunner
