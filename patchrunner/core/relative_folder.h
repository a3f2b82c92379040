#pragma once
// Reaching a folder below an open folder without following a link on the way.
#include <string>
#include <string_view>

#include "platform_files.h"

namespace patchrunner {

/// Opens `relative` (components joined by the host separator, or "" for the folder itself) below `root`, one component
/// at a time, refusing links. Empty when a component is missing, a link or no folder.
platform::Folder OpenFolderBelow(const platform::Folder& root, std::string_view relative);

/// `root`, `relative` and `name` joined; empty parts are left out.
std::string JoinBelow(const std::string& root, std::string_view relative, std::string_view name = {});

}  // namespace patchrunner
