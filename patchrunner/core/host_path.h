#pragma once
// Path rules of the host: "/" is the only separator and the root, NUL is the only byte
// a path may not hold, and the system's PATH_MAX is the length limit. Paths are byte
// strings as the kernel takes them.
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace patchrunner::host_path {

inline constexpr char kSeparator = '/';

/// A path this long or longer (in bytes) is too long.
inline constexpr std::size_t kMaxPath = PATH_MAX;

bool IsTooLong(std::string_view path);

/// Nothing but characters with codes up to 32 (an empty path is blank too).
bool IsBlank(std::string_view path);

bool HasInvalidChar(std::string_view path);

/// Drops the characters with codes up to 32 at both ends.
std::string_view Trim(std::string_view path);

/// Begins with the root. Throws EArgumentException for a non-empty path with an invalid byte.
bool IsRooted(std::string_view path);

/// The full path: a relative path is put below the current folder, then "." and ".."
/// components and repeated separators are resolved by text (links are not looked at).
/// A trailing separator stays. Throws ENotSupportedException when the current folder
/// cannot be read. An empty path stays empty.
std::string ExpandedForm(std::string_view path);

/// Drops one trailing separator; the root "/" stays as it is.
std::string RemoveTrailingSeparator(std::string path);

/// Folder and name joined with one separator, or directly when the folder ends with one.
std::string Join(std::string_view folder, std::string_view name);

/// Everything before the last separator; the root stays when it is that separator.
/// Empty when the path has no separator.
std::string FolderPart(std::string_view path);

/// Everything after the last separator.
std::string_view NamePart(std::string_view path);

/// A folder is there; a link, even one to a folder, is not a folder.
bool IsFolder(const std::string& path);

/// Something other than a folder is there (a file, a link, a fifo...); a link is not followed.
bool IsNonFolderEntry(const std::string& path);

}  // namespace patchrunner::host_path
