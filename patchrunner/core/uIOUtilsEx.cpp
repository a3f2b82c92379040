#include "uIOUtilsEx.h"

#include <filesystem>

#include "errors.h"
#include "move_plan.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {
namespace {

using namespace host_path;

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
    // The root holds everything.
    const bool inside = to == from || from == "/" || (to.starts_with(from) && to[from.size()] == kSeparator);
    if (inside) throw EArgumentException(messages::kDestinationInsideSource);
}

}  // namespace

void MoveDirectoryFiles(const std::string& source, const std::string& mask, const std::string& destination,
                        bool recursive, const MoveOptions& options) {
    const std::string from = RemoveTrailingSeparator(source);
    if (!IsFolder(from)) return;
    const std::string to = RemoveTrailingSeparator(destination);
    RefuseDestinationInsideSource(from, to);
    CarryOut(PlanMove(from, mask, to, recursive), options);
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
    return normalized.empty() || normalized == "/";
}

std::string NormalizePath(const std::string& path) {
    const std::string trimmed(Trim(path));
    return IsRooted(trimmed) ? ExpandedForm(trimmed) : trimmed;
}

}  // namespace patchrunner
