#pragma once
// Path rules of the host, one implementation per system. Linux: "/" is the only separator
// and the root, NUL is the only byte a path may not hold, PATH_MAX is the length limit,
// and paths are byte strings as the kernel takes them. Windows: drive and UNC forms, the
// long-path prefixes, 260 characters for a file and 248 for a folder, the characters the
// system forbids, on UTF-8 paths (windows/host_path.cpp).
#include <cstddef>
#include <string>
#include <string_view>

namespace patchrunner::host_path {

/// The separator the updater puts between components.
extern const char kSeparator;

/// A path shorter than this is never too long.
extern const std::size_t kMaxPath;

/// A file path this long or longer is too long.
bool IsTooLong(std::string_view path);
/// The same for a folder path.
bool IsFolderTooLong(std::string_view path);

/// Nothing but characters with codes up to 32 (an empty path is blank too).
bool IsBlank(std::string_view path);

bool HasInvalidChar(std::string_view path);

/// Drops the characters with codes up to 32 at both ends.
std::string_view Trim(std::string_view path);

/// Begins with the root. Throws EArgumentException for a non-empty path with an invalid byte.
bool IsRooted(std::string_view path);

/// True for a root (of the file system, a drive or a share).
bool IsRoot(std::string_view path);

/// The folder as the system reaches it: links resolved as far as it exists, the rest by
/// text; compared with another such form to tell whether one folder lies in another.
std::string Resolved(const std::string& folder);

/// `inner` is `outer` or lies inside it; both resolved forms.
bool IsSameOrInside(std::string_view outer, std::string_view inner);

/// The full path: a relative path is put below the current folder, then "." and ".."
/// components and repeated separators are resolved by text (links are not looked at).
/// A trailing separator stays. Throws ENotSupportedException when the system cannot form
/// it. An empty path stays empty.
std::string ExpandedForm(std::string_view path);

/// Drops one trailing separator; a root stays as it is.
std::string RemoveTrailingSeparator(std::string path);

/// Folder and name joined with one separator, or directly when the folder ends with one.
std::string Join(std::string_view folder, std::string_view name);

/// Everything before the last separator; the root stays when it is that separator.
/// Empty when the path has no separator.
std::string FolderPart(std::string_view path);

/// Everything after the last separator.
std::string_view NamePart(std::string_view path);

/// One name in a folder as the system would store it: not empty, not "." or "..", and
/// nothing that could lead elsewhere (a separator, a drive or stream colon, an invalid
/// character, or on Windows a trailing dot or blank, which the system would drop).
bool IsPlainName(std::string_view name);

/// The form in which two names compare where the file system ignores letter case
/// (Folder::FoldsCase): Windows upper-cases by the invariant table, Linux (vfat, exfat,
/// casefolded folders) the letters a-z.
std::string FoldedName(std::string_view name);

/// A folder is there; a link, even one to a folder, is not a folder.
bool IsFolder(const std::string& path);

/// Something other than a folder is there (a file, a link, a fifo...); a link is not followed.
bool IsNonFolderEntry(const std::string& path);

}  // namespace patchrunner::host_path
