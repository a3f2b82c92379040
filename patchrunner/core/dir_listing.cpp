#include "dir_listing.h"

#include "errors.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"
#include "system_text.h"

namespace patchrunner {

void CheckListing(const std::string& folder, const std::string& mask) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (IsInvalidMask(mask)) throw EArgumentException(messages::kInvalidSearchPattern);
    if (host_path::IsTooLong(folder)) RaiseAt(EPathTooLongException(messages::kPathTooLong), folder);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
}

std::vector<FolderEntry> ReadListing(int folderFd, const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (const int error = ReadFolderEntries(folderFd, entries); error != 0)
        RaiseSystemError(error, folder);
    return entries;
}

}  // namespace patchrunner
