#pragma once
// What the Windows path rules add to host_path for this folder's own calls: the length
// limits by kind, the colon of a stream, and names compared as the file system compares
// them. Implemented in host_path.cpp with the rest of the rules.
#include <cstddef>
#include <string>
#include <string_view>

namespace patchrunner::windows {

/// A file path this long or longer is too long, unless it has the "\\?\" prefix.
inline constexpr std::size_t kMaxFilePath = 260;
/// The same for a folder path.
inline constexpr std::size_t kMaxFolderPath = 248;

/// Holds a colon other than the one of a leading drive (as in C:).
bool HasMisplacedColon(std::string_view path);

/// The form in which two names compare as the file system compares them: upper-cased by
/// the invariant table, whatever the user's locale.
std::wstring CaseFolded(std::wstring text);

}  // namespace patchrunner::windows
