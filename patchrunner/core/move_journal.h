#pragma once
// The journal of a move: the whole plan, written before the first change, so that a run
// killed part-way can be recognized and put right by the next one. Its states:
//   <path>.partial    being written; nothing has changed yet, so it is just deleted
//   <path>            changes may have begun: the next run restores the old files
//   <path>.committed  every file is in place: the next run only deletes the backups
//   <path>.done       the move is over, undone or finished; only the mark is left to go
// No journal: no move was under way. The journal holds a random tag, the tag of the
// move's own names, and every folder and file by its name relative to the update folder
// and the application folder, with what each file is known by; it ends with a mark, so
// that a cut one is told apart. It names no folder: it acts on the folders where it lies.
// The update folder's top holds the run's mark, `.patchrunner-<tag>-mark`, with the same
// random tag from before the journal is in place until after it is over: a journal is
// this move's when the update folder holds its mark (paths, mounts and device numbers
// may change; a moved or copied tree carries both).
#include <functional>
#include <string>

#include "move_plan.h"

namespace patchrunner::move_journal {

/// Writes the plan to `path` (through `<path>.partial`, synced), then the mark into the
/// plan's update folder (`beforeMark` is called first: it is a change of its own), then
/// renames the journal into place. The plan's destination must exist. Nothing of either
/// is left when this fails.
void Write(const std::string& path, const MovePlan& plan, const std::function<void()>& beforeMark = [] {});

/// Marks the move as complete: the journal becomes `<path>.committed`.
void MarkCommitted(const std::string& path);

enum class State { None, Started, Committed, Done };

struct Found {
    State state = State::None;
    MovePlan plan;
    std::string file;  ///< the journal's file as it was found
};

/// Drops a half-written journal, and the mark when the run had written it, and reads
/// the journal left, if any. A journal that cannot be read, or is not well-formed (a
/// name that is not one plain name, folders out of their order, a missing end), raises
/// EInOutError naming it, and nothing is changed.
Found Read(const std::string& path, const std::string& updateFolder);

enum class Mark { Own, Missing, Another };
/// Whether `updateFolder` holds the mark of the journal's run.
Mark LookForMark(const std::string& updateFolder, const MovePlan& plan);

/// Ends a move that is over in `state` (Started after it was undone, Committed after it
/// was finished, or Done): the journal becomes `<path>.done`, the mark goes, then the
/// journal. `beforeChange` is called before each of these changes; a failed one is left
/// for the next run, which goes on from the state it finds.
void Close(const std::string& path, State state, const MovePlan& plan, const std::function<void()>& beforeChange);

}  // namespace patchrunner::move_journal
