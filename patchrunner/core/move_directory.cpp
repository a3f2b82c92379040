#include "move_directory.h"

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "move_plan.h"

namespace patchrunner {
namespace {

// Moving a folder into itself would never end; a link can make two different texts name
// the same folder, so they are compared after resolving.
void RefuseDestinationInsideSource(const std::string& source, const std::string& destination) {
    if (destination.empty()) return;
    if (host_path::IsSameOrInside(host_path::Resolved(source), host_path::Resolved(destination)))
        throw EArgumentException(messages::kDestinationInsideSource);
}

}  // namespace

void MoveDirectoryFiles(const std::string& source, const std::string& mask, const std::string& destination,
                        bool recursive, const MoveOptions& options) {
    const std::string from = host_path::RemoveTrailingSeparator(source);
    if (!host_path::IsFolder(from)) return;
    const std::string to = host_path::RemoveTrailingSeparator(destination);
    RefuseDestinationInsideSource(from, to);
    CarryOut(PlanMove(from, mask, to, recursive), options);
}

}  // namespace patchrunner
