#pragma once
// Windows path rules of the updater, on UTF-16 paths: drive letters, UNC shares, the
// long-path prefixes "\\?\" and "\\?\UNC\", the 248/260-character limits and the
// characters Windows forbids. Full paths come from GetFullPathNameW.
#include <cstddef>
#include <string>
#include <string_view>

namespace patchrunner::windows {

/// A file path this long or longer is too long, unless it has the "\\?\" prefix.
inline constexpr std::size_t kMaxFilePath = 260;
/// The same for a folder path.
inline constexpr std::size_t kMaxFolderPath = 248;

/// Reaches `limit` characters and does not begin with "\\?\".
bool IsTooLong(std::wstring_view path, std::size_t limit);

/// Nothing but characters with codes up to 32 (an empty path is blank too).
bool IsBlank(std::wstring_view path);

/// Holds a code 0 to 31, '"', '<', '>' or '|'.
bool HasInvalidPathChar(std::wstring_view path);

/// Holds a colon other than the one of a leading drive (as in C:).
bool HasMisplacedColon(std::wstring_view path);

/// The form in which two names compare as the file system compares them: upper-cased by
/// the invariant table, whatever the user's locale.
std::wstring CaseFolded(std::wstring text);

/// Drops the characters with codes up to 32 at both ends.
std::wstring_view Trim(std::wstring_view path);

/// A drive after an optional long-path prefix, or a leading backslash or slash.
/// Throws EArgumentException for a non-empty path with an invalid character.
bool IsRooted(std::wstring_view path);

/// The full path as GetFullPathNameW forms it from the current folder. Throws
/// ENotSupportedException with the system's text when the system cannot form it.
std::wstring ExpandedForm(std::wstring_view path);

/// Drops one trailing backslash (a slash does not count).
std::wstring RemoveTrailingSeparator(std::wstring path);

/// "C:" for a drive path, "\\server\share" for a UNC path, empty otherwise.
std::wstring DrivePart(std::wstring_view path);

/// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\share" as "\\server\share"; other paths as they are.
std::wstring WithoutLongPrefix(std::wstring path);

/// Trimmed; a rooted path expanded; the long-path prefixes stripped.
std::wstring NormalizePath(std::wstring_view path);

/// True for a drive or share root and for an empty path.
bool IsRootPath(std::wstring_view path);

/// The last component of a folder path; empty for a blank path or a root.
std::wstring ExtractLastDirName(std::wstring_view path);

struct UpdaterPaths {
    std::wstring executable;
    std::wstring applicationFolder;  ///< empty for a bare file name
    std::wstring updateFolder;
};

/// Checks the application's executable path and forms the application folder and the
/// update folder "Update\Corvane" below it. Raises EPathTooLongException or
/// EArgumentException ("ファイル名に無効な文字が含まれています").
UpdaterPaths FormUpdaterPaths(std::wstring_view executable);

}  // namespace patchrunner::windows
