#pragma once
// What moving a folder tree will do, worked out before anything changes: every file
// with the identity of the file it replaces, every folder to create, and every check
// that can be made in advance (path lengths, kinds at the targets, writable folders,
// listings), so that a foreseeable failure changes nothing.
#include <string>
#include <vector>

#include "platform_files.h"

namespace patchrunner {

struct PlannedFile {
    std::string name;
    platform::FileId sourceId = 0;  ///< as the folder lists it; from the file itself when it is copied
    platform::FileId oldId = 0;     ///< the file (or link) it replaces, from the file itself; 0 when there is none
};

struct PlannedFolder {
    std::string relative;  ///< below the source and destination roots; "" for the roots
    std::string name;      ///< last component; "" for the roots
    std::size_t depth = 0;
    bool create = false;  ///< missing at the destination
    bool copy = false;    ///< on another file system than its destination: copied, not renamed
    std::vector<PlannedFile> files;
};

/// Which folder a path named when the plan was made: it may be reached by another path
/// later (a moved tree), and another folder may stand at the same path (a copied one).
struct FolderIdentity {
    platform::VolumeId volume = 0;
    platform::FileId id = 0;

    bool operator==(const FolderIdentity&) const = default;
};

struct MovePlan {
    std::string source;       ///< full path, trailing separator removed, the root kept
    std::string destination;  ///< likewise
    FolderIdentity sourceIdentity;
    FolderIdentity destinationIdentity;  ///< none while the destination is still to be created
    /// Makes the names of the move's own entries, which no entry of either tree had when
    /// the plan was made: `.patchrunner-<tag>-staged-<n>` and `.patchrunner-<tag>-swap`.
    unsigned long long workTag = 0;
    std::vector<std::string> destinationFoldersToCreate;  ///< missing folders down to the destination, top first
    std::vector<PlannedFolder> folders;  ///< parents before children, in walk order

    bool Empty() const;

    /// Where the copy of the `index`-th file of a folder waits, complete, beside its
    /// target before it is swapped in (a move across volumes).
    std::string StagedName(std::size_t index) const;
    /// Where an exchange in three renames sets the target aside, in the target's folder.
    std::string SwapName() const;
    /// What every name of the move's own begins with.
    std::string WorkPrefix() const;
};

/// The form in which a plan holds a folder the caller names.
std::string PlannedPath(const std::string& folder);

/// Walks `source` (links are listed, never followed) and its counterpart below
/// `destination` (no component below it is followed when it is a link) and raises the
/// first failure a move would meet, with its kind, naming the path. The move's own names
/// are chosen so that they clash with no entry of the folders they are used in.
MovePlan PlanMove(const std::string& source, const std::string& mask, const std::string& destination, bool recursive);

}  // namespace patchrunner
