#include "move_transaction.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "entry_copy.h"
#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "move_journal.h"
#include "relative_folder.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Where a file copied from another file system waits, complete, before it is swapped in.
std::string StagedName(std::size_t index) { return ".patchrunner-staged-" + std::to_string(index); }

std::optional<ino_t> InodeOf(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st.st_ino;
}

UniqueFd OpenSourceRoot(const MovePlan& plan) { return UniqueFd(::open(plan.source.c_str(), kFolderFlags)); }

// The destination itself may be reached through a link; nothing below it is.
UniqueFd OpenDestinationRoot(const MovePlan& plan) {
    return UniqueFd(::open(plan.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The open source and destination folders of the walk's current branch, so that each
// folder is opened once, relative to its parent, and never through a link.
class FolderStack {
public:
    explicit FolderStack(const MovePlan& plan) : plan_(plan) {
        Level root{OpenSourceRoot(plan), OpenDestinationRoot(plan)};
        if (!root.source) RaiseSystemError(errno, plan.source);
        if (!root.target) RaiseSystemError(errno, plan.destination);
        levels_.push_back(std::move(root));
    }

    /// Opens the folder below its parent; with `beforeCreate`, first creates it when the plan says so.
    void Enter(const PlannedFolder& folder, const std::function<void()>* beforeCreate = nullptr) {
        if (folder.depth == 0) return;
        levels_.resize(folder.depth);
        const Level& parent = levels_.back();
        if (beforeCreate != nullptr && folder.create) {
            (*beforeCreate)();
            if (::mkdirat(parent.target.Get(), folder.name.c_str(), 0777) != 0)
                RaiseSystemError(errno, JoinBelow(plan_.destination, folder.relative));
        }
        Level level{UniqueFd(::openat(parent.source.Get(), folder.name.c_str(), kFolderFlags)),
                    UniqueFd(::openat(parent.target.Get(), folder.name.c_str(), kFolderFlags))};
        if (!level.source) RaiseSystemError(errno, JoinBelow(plan_.source, folder.relative));
        if (!level.target) RaiseSystemError(errno, JoinBelow(plan_.destination, folder.relative));
        levels_.push_back(std::move(level));
    }

    int Source() const { return levels_.back().source.Get(); }
    int Target() const { return levels_.back().target.Get(); }

private:
    struct Level {
        UniqueFd source;
        UniqueFd target;
    };
    const MovePlan& plan_;
    std::vector<Level> levels_;
};

// One step: the entry takes the target's place, and the file it replaces, if any, takes
// its place in turn. There is no moment without a file at the target.
void PutInPlace(int fromFd, const std::string& fromName, int toFd, const std::string& toName, bool replaces,
                const std::string& fromPath, const std::string& toPath) {
    if (::renameat2(fromFd, fromName.c_str(), toFd, toName.c_str(), replaces ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error == ENOENT) RaiseAt(EFileNotFoundException(messages::kFileNotFound), fromPath);
    if (error == EEXIST) RaiseAt(EInOutError(messages::kFileAlreadyExists), toPath);
    RaiseSystemError(error, toPath);
}

void Apply(const MovePlan& plan, const MoveOptions& options) {
    for (const std::string& folder : plan.destinationFoldersToCreate) {
        options.beforeChange();
        if (::mkdir(folder.c_str(), 0777) != 0) RaiseSystemError(errno, folder);
    }
    FolderStack stack(plan);
    for (const PlannedFolder& folder : plan.folders) {
        stack.Enter(folder, &options.beforeChange);
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            const std::string to = JoinBelow(plan.destination, folder.relative, file.name);
            const bool replaces = file.oldInode != 0;
            options.beforeChange();
            if (!folder.copy) {
                PutInPlace(stack.Source(), file.name, stack.Target(), file.name, replaces, from, to);
                continue;
            }
            CopyEntryAt(stack.Source(), file.name, stack.Target(), StagedName(i), from);
            options.beforeChange();
            PutInPlace(stack.Target(), StagedName(i), stack.Target(), file.name, replaces, from, to);
        }
    }
}

// Each file is judged by what stands at its target, so that the same code undoes a
// failed move here and a killed one in the next run, and can be repeated.
class Restorer {
public:
    explicit Restorer(const MovePlan& plan) : plan_(plan) {}

    /// Puts every old file back; raises the first failure once everything was tried.
    void Run() {
        const UniqueFd sourceRoot = OpenSourceRoot(plan_);
        const UniqueFd targetRoot = OpenDestinationRoot(plan_);
        if (targetRoot) {
            for (auto folder = plan_.folders.rbegin(); folder != plan_.folders.rend(); ++folder)
                RestoreFolder(*folder, sourceRoot.Get(), targetRoot.Get());
        }
        for (auto folder = plan_.destinationFoldersToCreate.rbegin(); folder != plan_.destinationFoldersToCreate.rend();
             ++folder) {
            if (::rmdir(folder->c_str()) != 0 && errno != ENOENT) Note(errno, *folder);
        }
        if (failure_) throw *failure_;
    }

private:
    void Note(int error, const std::string& path) {
        if (!failure_) {
            failure_ = EInOutError(SystemText(error));
            failure_->SetPath(path);
        }
    }

    void RestoreFolder(const PlannedFolder& folder, int sourceRoot, int targetRoot) {
        const UniqueFd target = OpenFolderBelow(targetRoot, folder.relative);
        if (!target) return;  // never created, so nothing reached it
        const UniqueFd source = OpenFolderBelow(sourceRoot, folder.relative);
        for (std::size_t i = folder.files.size(); i-- > 0;) {
            const PlannedFile& file = folder.files[i];
            const std::string to = JoinBelow(plan_.destination, folder.relative, file.name);
            if (folder.copy)
                RestoreCopied(target.Get(), file, StagedName(i), to);
            else if (Replaced(target.Get(), file))
                RestoreRenamed(source.Get(), target.Get(), file, to);
        }
        if (!folder.create || folder.depth == 0) return;
        const UniqueFd parent = OpenFolderBelow(targetRoot, host_path::FolderPart(folder.relative));
        if (parent && ::unlinkat(parent.Get(), folder.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            Note(errno, JoinBelow(plan_.destination, folder.relative));
    }

    // Judged by the old file alone, whose identity was read from the file itself: where
    // there was none, whatever stands there now came with the move.
    static bool Replaced(int target, const PlannedFile& file) {
        const std::optional<ino_t> now = InodeOf(target, file.name);
        return file.oldInode == 0 ? now.has_value() : now.has_value() && *now != file.oldInode;
    }

    // The new file goes back to the source; the backup, which stands there, comes back.
    void RestoreRenamed(int source, int target, const PlannedFile& file, const std::string& to) {
        const unsigned flags = file.oldInode != 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (source < 0 || ::renameat2(target, file.name.c_str(), source, file.name.c_str(), flags) != 0)
            Note(source < 0 ? ENOENT : errno, to);
    }

    // The source still holds the new file; only the copy is dropped, after the backup,
    // kept under the copy's name, has come back.
    void RestoreCopied(int target, const PlannedFile& file, const std::string& staged, const std::string& to) {
        const std::optional<ino_t> atTarget = InodeOf(target, file.name);
        const std::optional<ino_t> atStaged = InodeOf(target, staged);
        if (file.oldInode == 0) {
            if (atTarget && ::unlinkat(target, file.name.c_str(), 0) != 0) Note(errno, to);
        } else if (atStaged == file.oldInode) {
            if (::renameat2(target, staged.c_str(), target, file.name.c_str(), RENAME_EXCHANGE) != 0) {
                Note(errno, to);
                return;
            }
        }
        if (const auto left = InodeOf(target, staged); left && *left != file.oldInode) ::unlinkat(target, staged.c_str(), 0);
    }

    const MovePlan& plan_;
    std::optional<EInOutError> failure_;
};

// `verify`: look first that the entry is still the one the plan names (after a crash,
// when what happened is only known from the journal).
void DeleteIf(int folderFd, const std::string& name, ino_t inode, const std::string& path, bool verify,
              const std::function<void()>& beforeChange) {
    if (inode == 0 || (verify && InodeOf(folderFd, name) != inode)) return;
    beforeChange();
    if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) RaiseSystemError(errno, path);
}

bool HasBackups(const MovePlan& plan) {
    for (const PlannedFolder& folder : plan.folders) {
        if (folder.copy && !folder.files.empty()) return true;
        for (const PlannedFile& file : folder.files)
            if (file.oldInode != 0) return true;
    }
    return false;
}

// Once every file is in place: the backups go, and across file systems the originals of the copies.
void DiscardBackups(const MovePlan& plan, bool verify, const std::function<void()>& beforeChange) {
    if (!HasBackups(plan)) return;
    FolderStack stack(plan);
    for (const PlannedFolder& folder : plan.folders) {
        stack.Enter(folder);
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            if (!folder.copy) {
                DeleteIf(stack.Source(), file.name, file.oldInode, from, verify, beforeChange);
                continue;
            }
            const std::string staged = StagedName(i);
            DeleteIf(stack.Target(), staged, file.oldInode, JoinBelow(plan.destination, folder.relative, staged),
                     verify, beforeChange);
            DeleteIf(stack.Source(), file.name, file.sourceInode, from, verify, beforeChange);
        }
    }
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
        Restorer(plan).Run();  // a failure here is raised instead, and the journal stays for the next run
        if (!journal.empty()) move_journal::Remove(journal);
        throw;
    }
    DiscardBackups(plan, false, options.beforeChange);
    if (!journal.empty()) {
        options.beforeChange();
        move_journal::Remove(journal);
    }
}

Recovery RecoverInterruptedMove(const MoveOptions& options) {
    if (options.journalPath.empty()) return Recovery::None;
    const move_journal::Found found = move_journal::Read(options.journalPath);
    switch (found.state) {
        case move_journal::State::None:
            return Recovery::None;
        case move_journal::State::Started:
            Restorer(found.plan).Run();
            move_journal::Remove(options.journalPath);
            return Recovery::RolledBack;
        case move_journal::State::Committed:
            DiscardBackups(found.plan, true, options.beforeChange);
            move_journal::Remove(options.journalPath);
            return Recovery::Finished;
    }
    return Recovery::None;
}

}  // namespace patchrunner
