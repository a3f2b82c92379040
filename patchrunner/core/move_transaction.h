#pragma once
// Carrying out a move plan so that the destination ends with the old files or the new
// ones, never a mix. Each file takes its place in one step: a rename that swaps it with
// the file it replaces (that file, the backup, lands where the new one was), or, across
// file systems, a complete copy beside the target that is then swapped in. The backups
// are deleted only once every file is in place; on a failure they are swapped back.
#include <functional>
#include <string>

#include "move_plan.h"

namespace patchrunner {

struct MoveOptions {
    /// Where the journal is kept; empty: none, so a killed move is not put right later.
    std::string journalPath;
    /// Called before each change; a test stops the move there.
    std::function<void()> beforeChange = [] {};
};

/// Carries out the plan. On a failure the old files are put back, the folders the move
/// created are removed, the source is whole again, and the failure is raised.
void CarryOut(const MovePlan& plan, const MoveOptions& options);

enum class Recovery { None, RolledBack, Finished };

/// Puts right a move that a killed run left under `options.journalPath`: a move that had
/// not put every file in place is undone; one that had is finished (its backups
/// deleted). Both are safe to repeat when killed again. The journal is acted on only
/// when it is well-formed and its folders are `source` and `destination` by identity
/// (the same folders, at these paths or, moved, at others); otherwise nothing changes,
/// the journal stays, and EInOutError names it and what does not match.
Recovery RecoverInterruptedMove(const std::string& source, const std::string& destination, const MoveOptions& options);

}  // namespace patchrunner
