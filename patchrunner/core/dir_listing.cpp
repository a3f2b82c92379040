#include "dir_listing.h"

#include "errors.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {

void CheckListing(const std::string& folder, const std::string& mask) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (IsInvalidMask(mask)) throw EArgumentException(messages::kInvalidSearchPattern);
    if (host_path::IsFolderTooLong(folder)) RaiseAt(EPathTooLongException(messages::kPathTooLong), folder);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
}

std::vector<platform::FolderEntry> ReadListing(const platform::Folder& folder, const std::string& path) {
    std::vector<platform::FolderEntry> entries;
    if (const platform::OsError error = folder.List(entries)) platform::RaiseSystemError(error, path);
    return entries;
}

}  // namespace patchrunner
