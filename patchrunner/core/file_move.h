#pragma once
// Moving and deleting single files. A link is always handled as itself: it is moved,
// replaced or deleted, and what it points to is never touched.
#include <string>

namespace patchrunner {

/// Moves `source` (a file or link) to `target`, replacing a file or link already there.
/// Within one file system this is a single rename, which replaces the target at once.
/// When that is not possible the target is made writable and deleted first, then the
/// source is renamed, or across file systems copied (mode, times and, where allowed,
/// owner kept) and deleted; every failure is raised with its kind.
void MoveFileReplacing(const std::string& source, const std::string& target);

/// Deletes a file or link. A missing file or a refusal (permission, busy, read-only
/// file system) raises EInOutError with the system's text; other failures are passed over.
void DeleteFile(const std::string& path);

}  // namespace patchrunner
