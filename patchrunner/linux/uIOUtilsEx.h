#pragma once
// The path helpers of the updater on Linux, beside its folder routine.
#include <string>

#include "move_directory.h"

namespace patchrunner {

/// The last component of a folder path; empty for a blank path or a root.
std::string ExtractLastDirName(const std::string& path);

/// True for the root and for an empty or blank path.
bool IsRootPath(const std::string& path);

/// Trimmed; a rooted path is also expanded ("." and ".." resolved).
std::string NormalizePath(const std::string& path);

}  // namespace patchrunner
