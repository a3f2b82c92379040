#pragma once
// The journal of a move: the whole plan, written before the first change, so that a run
// killed part-way can be recognized and put right by the next one. Its states:
//   <path>.partial    being written; nothing has changed yet, so it is just deleted
//   <path>            changes may have begun: the next run restores the old files
//   <path>.committed  every file is in place: the next run only deletes the backups
// No journal: no move was under way. The journal holds the paths and identities of the
// two folders, the tag of the move's own names, and every folder and file by its name
// relative to those folders; it ends with a mark, so that a cut one is told apart.
#include <optional>
#include <string>

#include "move_plan.h"

namespace patchrunner::move_journal {

/// Writes the plan to `path` (through `<path>.partial`, synced, then renamed into place).
/// The plan's destination must exist.
void Write(const std::string& path, const MovePlan& plan);

/// Marks the move as complete: the journal becomes `<path>.committed`.
void MarkCommitted(const std::string& path);

enum class State { None, Started, Committed };

struct Found {
    State state = State::None;
    MovePlan plan;
    std::string file;  ///< the journal's file as it was found
};

/// Drops a half-written journal and reads the one left, if any. A journal that cannot be
/// read, or is not well-formed (a name that is not one plain name, folders out of their
/// order, a missing end), raises EInOutError naming it, and nothing is changed.
Found Read(const std::string& path);

/// Deletes the journal in whichever state it is.
void Remove(const std::string& path);

}  // namespace patchrunner::move_journal
