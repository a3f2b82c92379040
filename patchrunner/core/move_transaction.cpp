#include "move_transaction.h"

#include <algorithm>
#include <optional>
#include <utility>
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
using platform::Folder;
using platform::OsError;
using platform::Placement;
using platform::RaiseSystemError;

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

[[noreturn]] void RaisePlacementError(OsError error, const std::string& fromPath, const std::string& toPath) {
    if (error.NotFound()) RaiseAt(EFileNotFoundException(messages::kFileNotFound), fromPath);
    if (error.AlreadyExists()) RaiseAt(EInOutError(messages::kFileAlreadyExists), toPath);
    RaiseSystemError(error, toPath);
}

// The entry takes the target's place, and the file it replaces, if any, takes its place
// in turn. There is no moment without a file at the target.
OsError PutInPlace(const MovePlan& plan, const Folder& from, const std::string& fromName, const Folder& to,
                   const std::string& toName, bool replaces, const std::function<void()>& beforeChange) {
    return platform::Rename(from, fromName, to, toName, replaces ? Placement::Exchange : Placement::NoReplace,
                            plan.SwapName(), beforeChange);
}

// Which folders had their files copied: those the plan put on another volume, and those
// whose rename the system refused as crossing one (a mount the plan could not tell).
using CopiedFolders = std::vector<bool>;

CopiedFolders CopiedByPlan(const MovePlan& plan) {
    CopiedFolders copied;
    for (const PlannedFolder& folder : plan.folders) copied.push_back(folder.copy);
    return copied;
}

void Apply(const MovePlan& plan, const MoveOptions& options, CopiedFolders& copied) {
    for (const std::string& folder : plan.destinationFoldersToCreate) {
        options.beforeChange();
        if (const OsError error = platform::MakeFolderAt(folder)) RaiseSystemError(error, folder);
    }
    FolderStack stack(plan);
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        const PlannedFolder& folder = plan.folders[index];
        stack.Enter(folder, &options.beforeChange);
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            const std::string to = JoinBelow(plan.destination, folder.relative, file.name);
            const bool replaces = file.old.id != 0;
            if (!copied[index]) {
                const OsError error = PutInPlace(plan, stack.Source(), file.name, stack.Target(), file.name, replaces,
                                                 options.beforeChange);
                if (!error) continue;
                if (!error.CrossDevice()) RaisePlacementError(error, from, to);
                // Nothing changed: this folder's files are copied from here on.
                copied[index] = true;
            }
            options.beforeChange();
            platform::CopyEntry(stack.Source(), file.name, stack.Target(), plan.StagedName(i), from, to);
            if (const OsError error = PutInPlace(plan, stack.Target(), plan.StagedName(i), stack.Target(), file.name,
                                                 replaces, options.beforeChange))
                RaisePlacementError(error, from, to);
        }
    }
}

// --- Judging what stands, file by file ----------------------------------------------------

// What one of a file's places holds.
enum class Holds { Nothing, Old, New, Other };

bool SameContent(const EntryInfo& now, const FileStamp& stamp) {
    return now.size == stamp.size && now.modified == stamp.modified;
}

// How an entry is compared with a file's identities: an identity means something only on
// the volume the file was found on (the old one in the application folder, the new one
// in the update folder).
struct Comparison {
    platform::VolumeId oldVolume = 0;
    platform::VolumeId newVolume = 0;
    bool oldFoundByIdentity = false;  // then no other entry is the old file: it is never copied
};

bool IsOldByIdentity(const EntryInfo& now, const PlannedFile& file, const Comparison& how) {
    return now.kind != EntryKind::Missing && file.old.id != 0 && now.volume == how.oldVolume && now.id == file.old.id;
}

// By identity first: the very file, renamed. Then by size and time: a faithful copy,
// made across volumes or with a copied tree. A copy that could be either is taken for
// what belongs at its place.
Holds Classify(const EntryInfo& now, const PlannedFile& file, const Comparison& how, Holds home) {
    if (now.kind == EntryKind::Missing) return Holds::Nothing;
    const bool hasOld = file.old.id != 0;
    if (IsOldByIdentity(now, file, how)) return Holds::Old;
    if (now.volume == how.newVolume && now.id == file.source.id) return Holds::New;
    const bool likeOld = hasOld && !how.oldFoundByIdentity && SameContent(now, file.old);
    const bool likeNew = SameContent(now, file.source);
    if (likeOld && likeNew) return home;
    if (likeOld) return Holds::Old;
    if (likeNew) return Holds::New;
    return Holds::Other;
}

// The places of one file: its name in the application folder and in the update folder,
// its staged copy's name, and the waiting name of an exchange in either folder.
enum class Place { Target, Source, Staged, WaitingAtTarget, WaitingAtSource };

struct Step {
    enum class Kind { Move, Exchange, Remove } kind;
    Place from;
    Place to = Place::Target;
};

std::string PathOfPlace(const MovePlan& plan, const PlannedFolder& folder, std::size_t index, Place place) {
    const std::string& name = folder.files[index].name;
    switch (place) {
        case Place::Target:
            return JoinBelow(plan.destination, folder.relative, name);
        case Place::Source:
            return JoinBelow(plan.source, folder.relative, name);
        case Place::Staged:
            return JoinBelow(plan.destination, folder.relative, plan.StagedName(index));
        case Place::WaitingAtTarget:
            return JoinBelow(plan.destination, folder.relative, plan.SwapName());
        case Place::WaitingAtSource:
            return JoinBelow(plan.source, folder.relative, plan.SwapName());
    }
    return {};
}

// A file that cannot be brought to the old state nor the new one without losing a file
// that someone put there: the run fails naming it, and nothing has been changed.
struct Undecidable {
    std::string path;
    std::string what;
};

// The folder pair of one planned folder as it stands, every file looked at.
class JudgedFolder {
public:
    JudgedFolder(const MovePlan& plan, const PlannedFolder& folder, const Folder& target, const Folder& source)
        : plan_(plan), folder_(folder) {
        OsError ignored;
        targetVolume_ = target.Self(ignored).volume;
        sourceVolume_ = source ? source.Self(ignored).volume : targetVolume_;
        waitingAtTarget_ = Look(target, plan.SwapName());
        if (source) waitingAtSource_ = Look(source, plan.SwapName());
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            Found found;
            found.target = Look(target, file.name);
            if (source) found.source = Look(source, file.name);
            found.staged = Look(target, plan.StagedName(i));
            found.how = {targetVolume_, sourceVolume_, false};
            for (const EntryInfo* place :
                 {&found.target, &found.source, &found.staged, &waitingAtTarget_, &waitingAtSource_})
                found.how.oldFoundByIdentity = found.how.oldFoundByIdentity || IsOldByIdentity(*place, file, found.how);
            found.t = Classify(found.target, file, found.how, Holds::Old);
            found.targetRenamable = found.target.kind != EntryKind::Missing && found.target.volume == sourceVolume_;
            found.s = Classify(found.source, file, found.how, Holds::New);
            found.g = Classify(found.staged, file, found.how, Holds::New);
            files_.push_back(found);
        }
    }

    /// The steps that bring every file back to the old state, the update whole; raises
    /// Undecidable for the first file that cannot be.
    std::vector<std::vector<Step>> RollBack() {
        AttributeWaiting(waitingAtTarget_, Place::WaitingAtTarget);
        AttributeWaiting(waitingAtSource_, Place::WaitingAtSource);
        std::vector<std::vector<Step>> steps;
        for (std::size_t i = 0; i < files_.size(); ++i) steps.push_back(RollBackFile(i));
        return steps;
    }

    /// After every file was in place: the backups (and the originals of copies) that are
    /// recognized as such are deleted; anything else stays.
    std::vector<std::vector<Step>> Discard() const {
        std::vector<std::vector<Step>> steps;
        for (const Found& found : files_) {
            std::vector<Step> file;
            const bool copyInPlace =
                found.t == Holds::New && found.s == Holds::New && found.target.id != found.source.id;
            if (found.s == Holds::Old || copyInPlace) file.push_back({Step::Kind::Remove, Place::Source});
            if (found.g == Holds::Old) file.push_back({Step::Kind::Remove, Place::Staged});
            steps.push_back(std::move(file));
        }
        return steps;
    }

    std::string PathOf(std::size_t index, Place place) const { return PathOfPlace(plan_, folder_, index, place); }

private:
    struct Found {
        EntryInfo target, source, staged;
        Comparison how;
        Holds t = Holds::Nothing, s = Holds::Nothing, g = Holds::Nothing;
        bool targetRenamable = false;  // the target can be renamed back into the update folder
        std::optional<Place> waiting;  // where its old file waits, set aside by an exchange
        bool settles = false;          // cut short, with its place free to go back to
    };

    [[noreturn]] void Fail(std::size_t index, Place place, const char* what) const {
        throw Undecidable{PathOf(index, place), what};
    }

    static EntryInfo Look(const Folder& folder, const std::string& name) {
        OsError ignored;
        return folder.Look(name, ignored);
    }

    // A cut exchange leaves its file with one place empty: the target (set aside, or on
    // the rollback's way back), the update's name (the new file in place), or the staged
    // name (a copy in place).
    static bool HasGap(const Found& found, bool hasOld) {
        if (found.t == Holds::Nothing) return true;
        if (found.t != Holds::New) return false;
        return found.s == Holds::Nothing || (hasOld && found.s == Holds::New && found.g == Holds::Nothing);
    }

    void AttributeWaiting(const EntryInfo& waiting, Place place) {
        if (waiting.kind == EntryKind::Missing) return;
        std::optional<std::size_t> owner;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const PlannedFile& file = folder_.files[i];
            if (file.old.id == 0 || Classify(waiting, file, files_[i].how, Holds::Old) != Holds::Old) continue;
            if (!HasGap(files_[i], true)) {
                // Its place was taken meanwhile; only the very file tells so.
                if (IsOldByIdentity(waiting, file, files_[i].how)) files_[i].waiting = place;
                continue;
            }
            if (owner) throw Undecidable{PathOf(i, place), "it could be the old file of more than one file"};
            owner = i;
        }
        if (owner) {
            files_[*owner].waiting = place;
            files_[*owner].settles = true;
        }
    }

    // Judged by where the update's file is: it must end whole in the update folder. Where
    // it still lies there, whatever stands at the target counts as the old version (a
    // file saved again after the kill included), and the old file, where the move had set
    // it aside, goes back or, superseded by the saved one, goes.
    std::vector<Step> RollBackFile(std::size_t index) {
        Found& found = files_[index];
        std::vector<Step> steps;
        std::optional<Place> oldAt;  // where the old file stands when not at the target
        if (found.waiting && found.settles) {
            // An exchange cut short is first brought to a whole state, before it or after it.
            Holds* gap = found.t == Holds::Nothing ? &found.t : found.s == Holds::Nothing ? &found.s : &found.g;
            const Place to = gap == &found.t ? Place::Target : gap == &found.s ? Place::Source : Place::Staged;
            steps.push_back({Step::Kind::Move, *found.waiting, to});
            *gap = Holds::Old;
        } else if (found.waiting) {
            oldAt = found.waiting;
        }
        if (found.s == Holds::Old) oldAt = Place::Source;
        if (found.g == Holds::Old) oldAt = Place::Staged;
        const auto done = [&] {
            // A staged copy never swapped in, or one cut short, is the run's own.
            if (found.g != Holds::Nothing && found.g != Holds::Old && (folder_.copy || found.g == Holds::New))
                steps.push_back({Step::Kind::Remove, Place::Staged});
            return steps;
        };
        if (found.s == Holds::New) {
            switch (found.t) {
                case Holds::Old:
                    return done();
                case Holds::Nothing:
                    if (oldAt == Place::Staged) {
                        steps.push_back({Step::Kind::Move, Place::Staged, Place::Target});
                        found.g = Holds::Nothing;
                    }
                    return done();
                case Holds::New:
                    // A copy of the update's file stands at the target.
                    if (oldAt == Place::Staged) {
                        // The backup comes back, and the copy, at its staged name now, goes.
                        steps.push_back({Step::Kind::Exchange, Place::Target, Place::Staged});
                        steps.push_back({Step::Kind::Remove, Place::Staged});
                        return steps;
                    }
                    if (oldAt) Fail(index, Place::Target, "the old file waits where it cannot come back from");
                    steps.push_back({Step::Kind::Remove, Place::Target});
                    return done();
                case Holds::Other:
                    // Saved again, or made, after the kill: the old version now.
                    if (oldAt) steps.push_back({Step::Kind::Remove, *oldAt});
                    if (oldAt == Place::Staged) found.g = Holds::Nothing;
                    return done();
            }
        }
        if (found.t == Holds::New && found.targetRenamable) {
            // Renamed into place (or so copied with the tree): it goes back, and the old
            // file, if it is still there, returns.
            if (found.s == Holds::Old)
                steps.push_back({Step::Kind::Exchange, Place::Target, Place::Source});
            else if (found.s == Holds::Nothing)
                steps.push_back({Step::Kind::Move, Place::Target, Place::Source});
            else
                Fail(index, Place::Source, "another file stands where the update's must go back");
            return done();
        }
        if (found.t == Holds::New || found.g == Holds::New) Fail(index, Place::Source, "the update's file is gone");
        // Nothing of the move reached this file: the update folder's file there now is the update's.
        if (found.s == Holds::Other && !oldAt) return done();
        if (found.t == Holds::Other)
            Fail(index, Place::Target, "a file was saved here after the update's had taken its place");
        Fail(index, Place::Source, "the update's file is gone");
    }

    const MovePlan& plan_;
    const PlannedFolder& folder_;
    platform::VolumeId targetVolume_ = 0, sourceVolume_ = 0;
    EntryInfo waitingAtTarget_, waitingAtSource_;
    std::vector<Found> files_;
};

// Carries out the steps judged for one folder; a failed step is noted and the file's
// further steps are left out.
class StepRunner {
public:
    StepRunner(const MovePlan& plan, const PlannedFolder& folder, const Folder& target, const Folder& source,
               const std::function<void()>& beforeChange)
        : plan_(plan), folder_(folder), target_(target), source_(source), beforeChange_(beforeChange) {}

    /// The first failure: its system error and the path of the place it concerned.
    std::optional<std::pair<OsError, std::string>> Run(const std::vector<std::vector<Step>>& steps) {
        std::optional<std::pair<OsError, std::string>> failure;
        for (std::size_t i = steps.size(); i-- > 0;) {
            for (const Step& step : steps[i]) {
                if (const OsError error = Take(i, step)) {
                    if (!failure) failure.emplace(error, PathOfPlace(plan_, folder_, i, step.from));
                    break;
                }
            }
        }
        return failure;
    }

private:
    OsError Take(std::size_t index, const Step& step) {
        const auto [fromFolder, fromName] = At(index, step.from);
        if (!*fromFolder) return OsError::Absent();
        if (step.kind == Step::Kind::Remove) {
            beforeChange_();
            return fromFolder->RemoveFile(fromName);
        }
        const auto [toFolder, toName] = At(index, step.to);
        if (!*toFolder) return OsError::Absent();
        const Placement placement = step.kind == Step::Kind::Exchange ? Placement::Exchange : Placement::NoReplace;
        return platform::Rename(*fromFolder, fromName, *toFolder, toName, placement, plan_.SwapName(), beforeChange_);
    }

    std::pair<const Folder*, std::string> At(std::size_t index, Place place) const {
        const std::string& name = folder_.files[index].name;
        switch (place) {
            case Place::Target:
                return {&target_, name};
            case Place::Source:
                return {&source_, name};
            case Place::Staged:
                return {&target_, plan_.StagedName(index)};
            case Place::WaitingAtTarget:
                return {&target_, plan_.SwapName()};
            case Place::WaitingAtSource:
                return {&source_, plan_.SwapName()};
        }
        return {&target_, name};
    }

    const MovePlan& plan_;
    const PlannedFolder& folder_;
    const Folder& target_;
    const Folder& source_;
    const std::function<void()>& beforeChange_;
};

// Each file is judged by what stands at all of its places, against both identities the
// plan recorded, so that the same code undoes a failed move here and a killed one in the
// next run, whichever way each file went, and can be repeated.
class Restorer {
public:
    /// `beforeChange` is called before each change that puts a file back.
    Restorer(const MovePlan& plan, const std::function<void()>& beforeChange)
        : plan_(plan), beforeChange_(beforeChange) {}

    /// Puts every old file back; raises the first failure once everything was tried.
    /// Every file is judged before the first change: one that cannot be put right
    /// without losing someone's file fails the run with everything as it stands.
    void Run() {
        {
            // Closed before the created folders go: Windows keeps a removed folder while a
            // handle to it is open, and its parent would not be empty.
            OsError ignored;
            const Folder sourceRoot = OpenSourceRoot(plan_, ignored);
            const Folder targetRoot = OpenDestinationRoot(plan_, ignored);
            if (targetRoot) {
                std::vector<std::vector<std::vector<Step>>> judged;
                for (const PlannedFolder& folder : plan_.folders) judged.push_back(Judge(folder, sourceRoot, targetRoot));
                for (std::size_t i = plan_.folders.size(); i-- > 0;)
                    RestoreFolder(plan_.folders[i], judged[i], sourceRoot, targetRoot);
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

    std::vector<std::vector<Step>> Judge(const PlannedFolder& folder, const Folder& sourceRoot,
                                         const Folder& targetRoot) const {
        const Folder target = OpenFolderBelow(targetRoot, folder.relative);
        if (!target) return {};  // never created, so nothing reached it
        const Folder source = OpenFolderBelow(sourceRoot, folder.relative);
        JudgedFolder judged(plan_, folder, target, source);
        try {
            return judged.RollBack();
        } catch (const Undecidable& undecidable) {
            RaiseAt(EInOutError(messages::kFileChanged + ": " + undecidable.what), undecidable.path);
        }
    }

    void RestoreFolder(const PlannedFolder& folder, const std::vector<std::vector<Step>>& steps,
                       const Folder& sourceRoot, const Folder& targetRoot) {
        {
            const Folder target = OpenFolderBelow(targetRoot, folder.relative);
            if (!target) return;
            const Folder source = OpenFolderBelow(sourceRoot, folder.relative);
            if (auto failure = StepRunner(plan_, folder, target, source, beforeChange_).Run(steps))
                Note(failure->first, failure->second);
        }
        if (!folder.create || folder.depth == 0) return;
        const Folder parent = OpenFolderBelow(targetRoot, host_path::FolderPart(folder.relative));
        if (!parent) return;
        OsError error;
        if (parent.Look(folder.name, error).kind != EntryKind::Folder) return;
        beforeChange_();
        // A folder that holds what someone put there since stays with it.
        error = parent.RemoveFolder(folder.name);
        if (error && !error.NotFound() && !error.NotEmpty()) Note(error, JoinBelow(plan_.destination, folder.relative));
    }

    const MovePlan& plan_;
    const std::function<void()>& beforeChange_;
    std::optional<EInOutError> failure_;
};

bool HasBackups(const MovePlan& plan) {
    for (const PlannedFolder& folder : plan.folders) {
        if (folder.copy && !folder.files.empty()) return true;
        for (const PlannedFile& file : folder.files)
            if (file.old.id != 0) return true;
    }
    return false;
}

void DeleteEntry(const Folder& folder, const std::string& name, const std::string& path,
                 const std::function<void()>& beforeChange) {
    beforeChange();
    if (const OsError error = folder.RemoveFile(name); error && !error.NotFound()) RaiseSystemError(error, path);
}

// Once every file is in place: the backups go, and the originals of the copies. In the
// run that moved them it is known where each is; after a kill each is looked at first
// and deleted only when it is recognized.
void DiscardBackups(const MovePlan& plan, const CopiedFolders* copied, const std::function<void()>& beforeChange) {
    if (copied != nullptr && !HasBackups(plan) &&
        std::find(copied->begin(), copied->end(), true) == copied->end())
        return;
    FolderStack stack(plan);
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        const PlannedFolder& folder = plan.folders[index];
        stack.Enter(folder);
        if (copied == nullptr) {
            JudgedFolder judged(plan, folder, stack.Target(), stack.Source());
            const std::vector<std::vector<Step>> steps = judged.Discard();
            if (auto failure = StepRunner(plan, folder, stack.Target(), stack.Source(), beforeChange).Run(steps))
                RaiseSystemError(failure->first, failure->second);
            continue;
        }
        for (std::size_t i = 0; i < folder.files.size(); ++i) {
            const PlannedFile& file = folder.files[i];
            const std::string from = JoinBelow(plan.source, folder.relative, file.name);
            if (!(*copied)[index]) {
                if (file.old.id != 0) DeleteEntry(stack.Source(), file.name, from, beforeChange);
                continue;
            }
            const std::string staged = plan.StagedName(i);
            if (file.old.id != 0)
                DeleteEntry(stack.Target(), staged, JoinBelow(plan.destination, folder.relative, staged), beforeChange);
            DeleteEntry(stack.Source(), file.name, from, beforeChange);
        }
    }
}

// A journal acts on nothing but the folders where it lies, and only when the update
// folder holds the mark its run wrote there: a journal copied in from elsewhere, or one
// whose update folder was replaced, is not acted on.
void CheckIsThisRunsJournal(const move_journal::Found& found) {
    if (found.state == move_journal::State::Done) return;  // it only removes its own mark
    const move_journal::Mark mark = move_journal::LookForMark(found.plan.source, found.plan);
    if (mark == move_journal::Mark::Own) return;
    const std::string what = "the update folder " + found.plan.source +
                             (mark == move_journal::Mark::Missing ? " holds no mark of the journal's run ("
                                                                  : " holds the mark of another run (") +
                             found.plan.MarkName() + ")";
    RaiseAt(EInOutError(messages::kJournalForeign + ": " + what), found.file);
}

}  // namespace

void CarryOut(const MovePlan& plan, const MoveOptions& options) {
    if (plan.Empty()) return;
    const std::string& journal = options.journalPath;
    if (!journal.empty()) {
        options.beforeChange();
        move_journal::Write(journal, plan, options.beforeChange);
    }
    CopiedFolders copied = CopiedByPlan(plan);
    try {
        Apply(plan, options, copied);
        if (!journal.empty()) {
            options.beforeChange();
            move_journal::MarkCommitted(journal);
        }
    } catch (...) {
        // A failure here is raised instead, and the journal stays for the next run.
        Restorer(plan, options.beforeChange).Run();
        if (!journal.empty()) move_journal::Close(journal, move_journal::State::Started, plan, options.beforeChange);
        throw;
    }
    DiscardBackups(plan, &copied, options.beforeChange);
    if (!journal.empty()) move_journal::Close(journal, move_journal::State::Committed, plan, options.beforeChange);
}

Recovery RecoverInterruptedMove(const std::string& source, const std::string& destination, const MoveOptions& options) {
    if (options.journalPath.empty()) return Recovery::None;
    move_journal::Found found = move_journal::Read(options.journalPath, PlannedPath(source));
    if (found.state == move_journal::State::None) return Recovery::None;
    // This run's folders, as found now, by whatever path leads to them.
    MovePlan& plan = found.plan;
    plan.source = PlannedPath(source);
    plan.destination = PlannedPath(destination);
    CheckIsThisRunsJournal(found);
    switch (found.state) {
        case move_journal::State::None:
            return Recovery::None;
        case move_journal::State::Started:
            Restorer(plan, options.beforeChange).Run();
            move_journal::Close(options.journalPath, found.state, plan, options.beforeChange);
            return Recovery::RolledBack;
        case move_journal::State::Committed:
            DiscardBackups(plan, nullptr, options.beforeChange);
            move_journal::Close(options.journalPath, found.state, plan, options.beforeChange);
            return Recovery::Finished;
        case move_journal::State::Done:
            // Undone or finished: what is left in the update folder is moved as any update.
            move_journal::Close(options.journalPath, found.state, plan, options.beforeChange);
            return Recovery::RolledBack;
    }
    return Recovery::None;
}

}  // namespace patchrunner
