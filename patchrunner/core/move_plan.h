#pragma once
// What moving a folder tree will do, worked out before anything changes: every file
// with the identity of the file it replaces, every folder to create, and every check
// that can be made in advance (path lengths, kinds at the targets, writable folders,
// listings), so that a foreseeable failure changes nothing.
#include <string>
#include <vector>

#include "platform_files.h"

namespace patchrunner {

/// What a file is known by when the move is put right later: its identity, and for a
/// faithful copy of it (a copy across file systems, a copied tree), its size and time.
struct FileStamp {
    platform::FileId id = 0;  ///< 0: no file
    std::uint64_t size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileStamp&) const = default;
};

struct PlannedFile {
    std::string name;
    FileStamp source;  ///< the update's file
    FileStamp old;     ///< the file (or link) it replaces; id 0 when there is none
};

struct PlannedFolder {
    std::string relative;  ///< below the source and destination roots; "" for the roots
    std::string name;      ///< last component; "" for the roots
    std::size_t depth = 0;
    bool create = false;  ///< missing at the destination
    bool copy = false;    ///< on another file system than its destination: copied, not renamed
    std::vector<PlannedFile> files;
};

struct MovePlan {
    std::string source;       ///< full path, trailing separator removed, the root kept
    std::string destination;  ///< likewise
    /// Drawn at random for each plan; the journal and the update folder's mark both hold
    /// it, so that a journal is known as this move's whatever the folders' paths and
    /// device numbers are now.
    std::uint64_t runTag = 0;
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
    /// The mark in the update folder's top that ties it to the journal.
    std::string MarkName() const;
    /// What every name of the move's own begins with.
    std::string WorkPrefix() const;
};

/// The form in which a plan holds a folder the caller names.
std::string PlannedPath(const std::string& folder);

/// Walks `source` (links are listed, never followed) and its counterpart below
/// `destination` (no component below it is followed when it is a link) and raises the
/// first failure a move would meet, with its kind, naming the path: besides lengths,
/// kinds and rights, names the journal cannot hold (EArgumentException), names that are
/// one name on a target that ignores letter case, immutable or append-only entries and
/// folders, and disks too small for the copies (named by the first folder of the move on
/// them). The move's own names are chosen so that they clash with no entry of the folders
/// they are used in.
MovePlan PlanMove(const std::string& source, const std::string& mask, const std::string& destination, bool recursive);

}  // namespace patchrunner
