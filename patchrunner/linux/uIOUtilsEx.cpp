#include "uIOUtilsEx.h"

#include "host_path.h"

namespace patchrunner {

using namespace host_path;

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
    return normalized.empty() || normalized == "/";
}

std::string NormalizePath(const std::string& path) {
    const std::string trimmed(Trim(path));
    return IsRooted(trimmed) ? ExpandedForm(trimmed) : trimmed;
}

}  // namespace patchrunner
