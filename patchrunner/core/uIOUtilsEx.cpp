#include "uIOUtilsEx.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "dir_listing.h"
#include "errors.h"
#include "file_move.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {
namespace {

using namespace host_path;

// Creates the folder, and first every missing folder above it, top first. Trying the
// folder itself first costs one call where its parent is there, the usual case.
void CreateFolderAndParents(const std::string& path) {
    if (path.empty() || ::mkdir(path.c_str(), 0777) == 0 || errno != ENOENT) return;
    const std::string parent = RemoveTrailingSeparator(FolderPart(path));
    if (parent.empty() || parent == path) return;
    CreateFolderAndParents(parent);
    ::mkdir(path.c_str(), 0777);
}

// Makes sure a folder is there. Whether that worked is seen at the first move into it,
// as is a file standing where the folder belongs.
void ForceDirectories(const std::string& folder) {
    if (folder.empty()) throw EInOutError(messages::kCannotCreateDirectory);
    CreateFolderAndParents(RemoveTrailingSeparator(folder));
}

// The folder as the system reaches it: links resolved as far as it exists, the rest by text.
std::string Resolved(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::filesystem::path resolved;
    if (!error) resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) return RemoveTrailingSeparator(ExpandedForm(folder));
    return RemoveTrailingSeparator(resolved.string());
}

// Moving a folder into itself would never end; a link can make two different texts name
// the same folder, so they are compared after resolving.
void RefuseDestinationInsideSource(const std::string& source, const std::string& destination) {
    if (destination.empty()) return;
    const std::string from = Resolved(source);
    const std::string to = Resolved(destination);
    // An empty `from` is the root, which holds everything.
    const bool inside = to == from || from.empty() || (to.starts_with(from) && to[from.size()] == kSeparator);
    if (inside) throw EArgumentException(messages::kDestinationInsideSource);
}

void MoveFolderLevel(const std::string& source, const std::string& mask, const std::string& destination,
                     bool recursive) {
    ForceDirectories(destination);

    const std::string destinationPrefix = AddTrailingSeparator(destination);
    for (const std::string& file : ListFolder(source, mask, EntryKind::Files))
        MoveFileReplacing(file, destinationPrefix + std::string(NamePart(file)));

    if (!recursive) return;
    for (const std::string& subfolder : ListFolder(source, "*", EntryKind::Folders))
        MoveFolderLevel(subfolder, mask, destinationPrefix + ExtractLastDirName(subfolder), recursive);
}

}  // namespace

void MoveDirectoryFiles(const std::string& source, const std::string& mask, const std::string& destination,
                        bool recursive) {
    const std::string from = RemoveTrailingSeparator(source);
    if (!IsFolder(from)) return;
    const std::string to = RemoveTrailingSeparator(destination);
    RefuseDestinationInsideSource(from, to);
    MoveFolderLevel(from, mask, to, recursive);
}

std::string ExtractLastDirName(const std::string& path) {
    std::string folder = RemoveTrailingSeparator(path);
    if (IsRooted(folder)) folder = ExpandedForm(folder);
    if (IsBlank(folder) || IsRootPath(folder)) return {};
    return std::string(NamePart(folder));
}

bool IsRootPath(const std::string& path) {
    std::string normalized = NormalizePath(path);
    if (IsRooted(normalized)) normalized = ExpandedForm(normalized);
    normalized = RemoveTrailingSeparator(normalized);
    // What is left of a root once its separator is gone is nothing.
    return normalized.empty();
}

std::string NormalizePath(const std::string& path) {
    const std::string trimmed(Trim(path));
    return IsRooted(trimmed) ? ExpandedForm(trimmed) : trimmed;
}

}  // namespace patchrunner
