#pragma once
// Reaching a folder below an open folder without following a link on the way.
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace patchrunner {

/// Opens `relative` ("a/b", or "" for the folder itself) below `rootFd`, one component
/// at a time, refusing links. Invalid when a component is missing, a link or no folder.
UniqueFd OpenFolderBelow(int rootFd, std::string_view relative);

/// `root`, `relative` and `name` joined; empty parts are left out.
std::string JoinBelow(const std::string& root, std::string_view relative, std::string_view name = {});

}  // namespace patchrunner
