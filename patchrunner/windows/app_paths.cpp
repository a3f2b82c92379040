#include "app_paths.h"

#include "wide_text.h"
#include "win_path.h"

namespace patchrunner {

UpdaterPaths FormUpdaterPaths(const std::string& executable) {
    const windows::UpdaterPaths paths = windows::FormUpdaterPaths(windows::Widen(executable));
    // The executable stays as given, byte for byte.
    return {executable, windows::Narrow(paths.applicationFolder), windows::Narrow(paths.updateFolder)};
}

}  // namespace patchrunner
