#include "move_transaction.h"

#include <optional>
#include <vector>

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "move_journal.h"
#include "relative_folder.h"

namespace patchrunner {
namespace {

using platform::EntryInfo;
using platform::EntryKind;
using platform::FileId;
using platform::Folder;
using platform::OsError;
using platform::Placement;
using platform::RaiseSystemError;

std::optional<FileId> IdOf(const Folder& folder, const std::string& name) {
    OsError error;
    const EntryInfo info = folder.Look(name, error);
    if (error || info.kind == EntryKind::Missing) return std::nullopt;
    return info.id;
}

Folder OpenSourceRoot(const MovePlan& plan, OsError& error) {
    return Folder::Open(plan.source, Folder::LastComponent::NoLink, error);
}

// The destination itself may be reached through a link; nothing below it is.
Folder OpenDestinationRoot(const MovePlan& plan, OsError& error) {
    return Folder::Open(plan.destination, Folder::LastComponent::MayBeLink, error);
}

// The open source and destination folders of the walk's current branch, so that each
// folder is opened once, relative to its parent, and never through a link.
class FolderStack {
public:
    explicit FolderStack(const MovePlan& plan) : plan_(plan) {
        OsError error;
        Level root{OpenSourceRoot(plan, error), {}};
        if (!root.source) RaiseSystemError(error, plan.source);
        root.target = OpenDestinationRoot(plan, error);
        if (!root.target) RaiseSystemError(error, plan.destination);
        levels_.push_back(std::move(root));
    }

    /// Opens the folder below its parent; with `beforeCreate`, first creates it when the plan says so.
    void Enter(const PlannedFolder& folder, const std::function<void()>* beforeCreate = nullptr) {
        if (folder.depth == 0) return;
        levels_.resize(folder.depth);
        const Level& parent = levels_.back();
        if (beforeCreate != nullptr && folder.create) {
            (*beforeCreate)();
            if (const OsError error = parent.target.MakeFolder(folder.name))
                RaiseSystemError(error, JoinBelow(plan_.destination, folder.relative));
        }
        OsError error;
        Level level{parent.source.Child(folder.name, error), {}};
        if (!level.source) RaiseSystemError(error, JoinBelow(plan_.source, folder.relative));
        level.target = parent.target.Child(folder.name, error);
        if (!level.target) RaiseSystemError(error, JoinBelow(plan_.destination, folder.relative));
        levels_.push_back(std::move(level));
    }

    const Folder& Source() const { return levels_.back().source; }
    const Folder& Target() const { return levels_.back().target; }

private:
    struct Level {
        Folder source;
        Folder target;
    };
    const MovePlan& plan_;
    std::vector<Level> levels_;
};

// The entry takes the target's place, and the file it replaces, if any, takes its place
// in turn. There is no moment without a file at the target.
void PutInPlace(const MovePlan& plan, const Folder& from, const std::string& fromName, const Folder& to,
                const std::string& toName, bool replaces, const std::string& fromPath, const std::string& toPath,
                const std::function<void()>& beforeChange) {
    const OsError error = platform::Rename(from, fromName, to, toName, replaces ? Placement::Exchange : Placement::NoReplace,
                                           plan.SwapName(), beforeChange);
    if (!error) return;
    if (error.NotFound()) RaiseAt(EFileNotFoundException(messages::kFileNotFound), fromPath);
    if (error.AlreadyExists()) RaiseAt(EInOutError(messages::kFileAlreadyExists), toPath);
    RaiseSystemError(error, toPath);
}

void Apply(const MovePlan& plan, const MoveOptions& options) {
    for (const std::string& folder : plan.destinationFoldersToCreate) {
        options.beforeChange();
        if (const OsError error = platform::MakeFolderAt(folder)) RaiseSystemError(error, folder);
    }
    FolderStack stack(plan);
    for (const PlannedFolder& folder : plan.folders) {
        stack.Enter(folder, &options.beforeChange);
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            const std::string to = JoinBelow(plan.destination, folder.relative, file.name);
            const bool replaces = file.oldId != 0;
            if (!folder.copy) {
                PutInPlace(plan, stack.Source(), file.name, stack.Target(), file.name, replaces, from, to,
                           options.beforeChange);
                continue;
            }
            options.beforeChange();
            platform::CopyEntry(stack.Source(), file.name, stack.Target(), plan.StagedName(i), from);
            PutInPlace(plan, stack.Target(), plan.StagedName(i), stack.Target(), file.name, replaces, from, to,
                       options.beforeChange);
        }
    }
}

// Each file is judged by what stands at its target, so that the same code undoes a
// failed move here and a killed one in the next run, and can be repeated.
class Restorer {
public:
    /// `beforeChange` is called before each rename that puts a file back.
    Restorer(const MovePlan& plan, const std::function<void()>& beforeChange)
        : plan_(plan), beforeChange_(beforeChange) {}

    /// Puts every old file back; raises the first failure once everything was tried.
    void Run() {
        {
            // Closed before the created folders go: Windows keeps a removed folder while a
            // handle to it is open, and its parent would not be empty.
            OsError ignored;
            const Folder sourceRoot = OpenSourceRoot(plan_, ignored);
            const Folder targetRoot = OpenDestinationRoot(plan_, ignored);
            if (targetRoot) {
                for (auto folder = plan_.folders.rbegin(); folder != plan_.folders.rend(); ++folder)
                    RestoreFolder(*folder, sourceRoot, targetRoot);
            }
        }
        for (auto folder = plan_.destinationFoldersToCreate.rbegin(); folder != plan_.destinationFoldersToCreate.rend();
             ++folder) {
            if (const OsError error = platform::RemoveFolderAt(*folder); error && !error.NotFound()) Note(error, *folder);
        }
        if (failure_) throw *failure_;
    }

private:
    void Note(OsError error, const std::string& path) {
        if (!failure_) {
            failure_ = EInOutError(platform::SystemText(error));
            failure_->SetPath(path);
        }
    }

    void RestoreFolder(const PlannedFolder& folder, const Folder& sourceRoot, const Folder& targetRoot) {
        const Folder target = OpenFolderBelow(targetRoot, folder.relative);
        if (!target) return;  // never created, so nothing reached it
        const Folder source = OpenFolderBelow(sourceRoot, folder.relative);
        for (std::size_t i = folder.files.size(); i-- > 0;) {
            const PlannedFile& file = folder.files[i];
            const std::string to = JoinBelow(plan_.destination, folder.relative, file.name);
            if (folder.copy) {
                platform::SettleExchange(target, plan_.StagedName(i), target, file.name, file.oldId, plan_.SwapName());
                RestoreCopied(target, file, plan_.StagedName(i), to);
            } else {
                if (source) platform::SettleExchange(source, file.name, target, file.name, file.oldId, plan_.SwapName());
                if (Replaced(target, file)) RestoreRenamed(source, target, file, to);
            }
        }
        if (!folder.create || folder.depth == 0) return;
        const Folder parent = OpenFolderBelow(targetRoot, host_path::FolderPart(folder.relative));
        if (!parent) return;
        if (const OsError error = parent.RemoveFolder(folder.name); error && !error.NotFound())
            Note(error, JoinBelow(plan_.destination, folder.relative));
    }

    // Judged by the old file alone, whose identity was read from the file itself: where
    // there was none, whatever stands there now came with the move.
    static bool Replaced(const Folder& target, const PlannedFile& file) {
        const std::optional<FileId> now = IdOf(target, file.name);
        return file.oldId == 0 ? now.has_value() : now.has_value() && *now != file.oldId;
    }

    // The new file goes back to the source; the backup, which stands there, comes back.
    void RestoreRenamed(const Folder& source, const Folder& target, const PlannedFile& file, const std::string& to) {
        if (!source) {
            Note(OsError::Absent(), to);
            return;
        }
        const Placement placement = file.oldId != 0 ? Placement::Exchange : Placement::NoReplace;
        if (const OsError error =
                platform::Rename(target, file.name, source, file.name, placement, plan_.SwapName(), beforeChange_))
            Note(error, to);
    }

    // The source still holds the new file; only the copy is dropped, after the backup,
    // kept under the copy's name, has come back.
    void RestoreCopied(const Folder& target, const PlannedFile& file, const std::string& staged, const std::string& to) {
        const std::optional<FileId> atTarget = IdOf(target, file.name);
        const std::optional<FileId> atStaged = IdOf(target, staged);
        if (file.oldId == 0) {
            if (atTarget) {
                if (const OsError error = target.RemoveFile(file.name)) Note(error, to);
            }
        } else if (atStaged == file.oldId) {
            // From the target's name to the staged one, the way Apply's exchange went
            // forward: where an exchange takes steps, the backup is the one that waits.
            if (const OsError error = platform::Rename(target, file.name, target, staged, Placement::Exchange,
                                                       plan_.SwapName(), beforeChange_)) {
                Note(error, to);
                return;
            }
        }
        if (const auto left = IdOf(target, staged); left && *left != file.oldId) target.RemoveFile(staged);
    }

    const MovePlan& plan_;
    const std::function<void()>& beforeChange_;
    std::optional<EInOutError> failure_;
};

// `verify`: look first that the entry is still the one the plan names (after a crash,
// when what happened is only known from the journal).
void DeleteIf(const Folder& folder, const std::string& name, FileId id, const std::string& path, bool verify,
              const std::function<void()>& beforeChange) {
    if (id == 0 || (verify && IdOf(folder, name) != id)) return;
    beforeChange();
    if (const OsError error = folder.RemoveFile(name); error && !error.NotFound()) RaiseSystemError(error, path);
}

bool HasBackups(const MovePlan& plan) {
    for (const PlannedFolder& folder : plan.folders) {
        if (folder.copy && !folder.files.empty()) return true;
        for (const PlannedFile& file : folder.files)
            if (file.oldId != 0) return true;
    }
    return false;
}

// Once every file is in place: the backups go, and across volumes the originals of the copies.
void DiscardBackups(const MovePlan& plan, bool verify, const std::function<void()>& beforeChange) {
    if (!HasBackups(plan)) return;
    FolderStack stack(plan);
    for (const PlannedFolder& folder : plan.folders) {
        stack.Enter(folder);
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            if (!folder.copy) {
                DeleteIf(stack.Source(), file.name, file.oldId, from, verify, beforeChange);
                continue;
            }
            const std::string staged = plan.StagedName(i);
            DeleteIf(stack.Target(), staged, file.oldId, JoinBelow(plan.destination, folder.relative, staged), verify,
                     beforeChange);
            DeleteIf(stack.Source(), file.name, file.sourceId, from, verify, beforeChange);
        }
    }
}

std::string Describe(const std::string& path, const FolderIdentity& identity) {
    return path + " (volume " + std::to_string(identity.volume) + ", id " + std::to_string(identity.id) + ")";
}

// A journal acts on nothing but the folders it was written for: the very folders, moved
// or not, and never another one at the same path (a copy) or elsewhere.
void CheckIsThisRunsFolder(const char* role, const std::string& path, Folder::LastComponent last,
                           const std::string& journalPath, const FolderIdentity& journalIdentity,
                           const std::string& journalFile) {
    OsError error;
    const Folder folder = Folder::Open(PlannedPath(path), last, error);
    FolderIdentity now;
    if (folder) {
        const EntryInfo self = folder.Self(error);
        now = {self.volume, self.id};
    }
    if (folder && !error && now == journalIdentity) return;
    std::string what = std::string("the ") + role + " " + Describe(path, now) + " is not the journal's " +
                       Describe(journalPath, journalIdentity);
    if (error) what += ": " + platform::SystemText(error);
    RaiseAt(EInOutError(messages::kJournalForeign + ": " + what), journalFile);
}

}  // namespace

void CarryOut(const MovePlan& plan, const MoveOptions& options) {
    if (plan.Empty()) return;
    const std::string& journal = options.journalPath;
    if (!journal.empty()) {
        options.beforeChange();
        move_journal::Write(journal, plan);
    }
    try {
        Apply(plan, options);
        if (!journal.empty()) {
            options.beforeChange();
            move_journal::MarkCommitted(journal);
        }
    } catch (...) {
        // A failure here is raised instead, and the journal stays for the next run.
        Restorer(plan, options.beforeChange).Run();
        if (!journal.empty()) move_journal::Remove(journal);
        throw;
    }
    DiscardBackups(plan, false, options.beforeChange);
    if (!journal.empty()) {
        options.beforeChange();
        move_journal::Remove(journal);
    }
}

Recovery RecoverInterruptedMove(const std::string& source, const std::string& destination, const MoveOptions& options) {
    if (options.journalPath.empty()) return Recovery::None;
    move_journal::Found found = move_journal::Read(options.journalPath);
    if (found.state == move_journal::State::None) return Recovery::None;
    // This run's folders, as found now, by whatever path leads to them.
    MovePlan& plan = found.plan;
    CheckIsThisRunsFolder("update folder", source, Folder::LastComponent::NoLink, plan.source, plan.sourceIdentity,
                          found.file);
    CheckIsThisRunsFolder("application folder", destination, Folder::LastComponent::MayBeLink, plan.destination,
                          plan.destinationIdentity, found.file);
    plan.source = PlannedPath(source);
    plan.destination = PlannedPath(destination);
    switch (found.state) {
        case move_journal::State::None:
            return Recovery::None;
        case move_journal::State::Started:
            Restorer(plan, options.beforeChange).Run();
            move_journal::Remove(options.journalPath);
            return Recovery::RolledBack;
        case move_journal::State::Committed:
            DiscardBackups(plan, true, options.beforeChange);
            move_journal::Remove(options.journalPath);
            return Recovery::Finished;
    }
    return Recovery::None;
}

}  // namespace patchrunner
