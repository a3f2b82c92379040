#include "tree_removal.h"

#include "errors.h"
#include "folder_tree_removal.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {
namespace {

void CheckFolder(const std::string& folder) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (host_path::IsNonFolderEntry(folder)) throw EInOutError(messages::kInvalidDirectoryName);
    if (host_path::IsTooLong(folder)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
    if (!host_path::IsFolder(folder)) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

}  // namespace

void DeleteDirectoryTree(const std::string& folder) {
    CheckFolder(folder);
    RemoveFolderTree(folder);
}

}  // namespace patchrunner
