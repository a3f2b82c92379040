#include "move_plan.h"

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>

#include "dir_listing.h"
#include "errors.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"

namespace patchrunner {
namespace {

using platform::EntryInfo;
using platform::EntryKind;
using platform::Folder;
using platform::OsError;
using platform::RaiseSystemError;

// Entries are renamed in and out of a folder, so it must be writable.
void CheckWritable(const Folder& folder, const std::string& path) {
    if (const OsError error = folder.CheckWritable()) RaiseSystemError(error, path);
}

void CheckLength(const std::string& path) {
    if (host_path::IsTooLong(path)) RaiseAt(EPathTooLongException(messages::kPathTooLong), path);
}

void CheckFolderLength(const std::string& path) {
    if (host_path::IsFolderTooLong(path)) RaiseAt(EPathTooLongException(messages::kPathTooLong), path);
}

EntryInfo SelfOf(const Folder& folder, const std::string& path) {
    OsError error;
    const EntryInfo self = folder.Self(error);
    if (error) RaiseSystemError(error, path);
    return self;
}

// The update folder is emptied and removed at the end, and its files are renamed away:
// an immutable or append-only folder of it would let the move start and never finish.
platform::VolumeId SourceVolumeOf(const Folder& folder, const std::string& path) {
    const EntryInfo self = SelfOf(folder, path);
    if (self.locked) RaiseSystemError(OsError::NotPermitted(), path);
    return self.volume;
}

// A run cannot undo what it does to such an entry, nor finish.
void RefuseLocked(const EntryInfo& info, const std::string& path) {
    if (info.locked) RaiseSystemError(OsError::NotPermitted(), path);
}

FileStamp StampOf(const EntryInfo& info) { return {info.id, info.size, info.modified}; }

std::uint64_t RoundedUp(std::uint64_t bytes, std::uint64_t block) { return (bytes + block - 1) / block * block; }

// The tag of the move's own names is taken by an entry of the trees; the plan is made
// again with another.
struct NameClash {
    std::string path;
};

// A folder that is missing, or a file or link where it should be, is not found.
[[noreturn]] void RaiseFolderError(OsError error, const std::string& path) {
    if (error.NotFound() || error.NotAFolder() || error.IsALink())
        RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), path);
    RaiseSystemError(error, path);
}

// One side of a level: the open folder (empty while it is still to be created), its
// path, the volume it is or will be on, and whether names there ignore letter case.
struct Side {
    Folder folder;
    std::string path;
    platform::VolumeId volume;
    bool foldsCase = false;
};

// What the copies onto one disk need, and what it has, measured at the first folder
// of the move found on it (the folder the failure names).
struct DiskRoom {
    bool known = false;
    std::uint64_t available = 0;
    std::uint64_t blockSize = 4096;
    std::uint64_t needed = 0;
    std::string path;
};

class DiskRooms {
public:
    void Note(const Folder& folder, platform::VolumeId volume, const std::string& path) {
        DiskRoom& room = rooms_[volume];
        if (!room.path.empty()) return;
        room.path = path;
        // A disk that cannot tell is not refused here; a write that does not fit is
        // still undone.
        room.known = !folder.FreeSpace(room.available, room.blockSize);
        if (room.blockSize == 0) room.blockSize = 4096;
    }

    DiskRoom& On(platform::VolumeId volume) { return rooms_[volume]; }

    void CheckEveryDisk() const {
        for (const auto& [volume, room] : rooms_)
            if (room.known && room.needed > room.available) RaiseSystemError(OsError::NoSpace(), room.path);
    }

private:
    std::map<platform::VolumeId, DiskRoom> rooms_;
};

// A walk with a list of folders still to visit rather than recursion: an update may be
// as deep as paths may be long, thousands of levels. Only the folders on the way to the
// one being planned are open.
class Planner {
public:
    Planner(MovePlan& plan, const std::string& mask, bool recursive, DiskRooms& rooms)
        : plan_(plan), mask_(mask), recursive_(recursive), prefix_(plan.WorkPrefix()), rooms_(rooms) {}

    void Walk(Side source, Side target) {
        // The mark of the run lies in the update folder's top, whatever it holds.
        const std::string markPath = host_path::Join(source.path, plan_.MarkName());
        CheckLength(markPath);
        OsError error;
        const EntryInfo mark = source.folder.Look(plan_.MarkName(), error);
        if (error) RaiseSystemError(error, markPath);
        if (mark.kind != EntryKind::Missing) throw NameClash{markPath};
        Level(std::make_shared<const Side>(std::move(source)), std::make_shared<const Side>(std::move(target)), "", 0,
              false);
        while (!pending_.empty()) {
            const Pending next = std::move(pending_.back());
            pending_.pop_back();
            Side subSource{{}, host_path::Join(next.source->path, next.name), next.source->volume};
            Side subTarget{{}, host_path::Join(next.target->path, next.name), next.target->volume,
                           next.target->foldsCase};
            CheckFolderLength(subTarget.path);
            subSource.folder = next.source->folder.Child(next.name, error);
            if (!subSource.folder) RaiseFolderError(error, subSource.path);
            subSource.volume = SourceVolumeOf(subSource.folder, subSource.path);
            const bool missing = !next.target->folder || !OpenExistingFolder(*next.target, next.name, subTarget);
            if (missing && next.target->folder) CheckWritable(next.target->folder, next.target->path);
            Level(std::make_shared<const Side>(std::move(subSource)), std::make_shared<const Side>(std::move(subTarget)),
                  next.relative, next.depth, missing);
        }
    }

private:
    struct Pending {
        std::shared_ptr<const Side> source;  // the parent folders
        std::shared_ptr<const Side> target;
        std::string name;
        std::string relative;
        std::size_t depth;
    };

    // Plans the files of one folder and puts its subfolders first in line, in listing order.
    void Level(const std::shared_ptr<const Side>& source, const std::shared_ptr<const Side>& target,
               const std::string& relative, std::size_t depth, bool create) {
        CheckListing(source->path, mask_);
        PlannedFolder folder;
        folder.relative = relative;
        folder.name = std::string(host_path::NamePart(relative));
        folder.depth = depth;
        folder.create = create;
        folder.copy = source->volume != target->volume;

        std::vector<std::string> subfolders;
        std::optional<std::string> clash;
        // Names that are one name on the target, where letter case does not count.
        std::unordered_map<std::string, std::string> folded;
        for (platform::FolderEntry& entry : ReadListing(source->folder, source->path)) {
            if (!clash && BeginsWithPrefix(entry.name)) clash = entry.name;
            const bool moved = entry.isFolder ? recursive_ : MatchesMask(entry.name, mask_);
            if (!moved) continue;
            // The journal takes only names that reach no other entry than their own.
            if (!host_path::IsPlainName(entry.name))
                RaiseAt(EArgumentException(messages::kInvalidFileNameChars), host_path::Join(source->path, entry.name));
            if (target->foldsCase && !folded.emplace(host_path::FoldedName(entry.name), entry.name).second)
                RaiseAt(EInOutError(messages::kFileAlreadyExists), host_path::Join(source->path, entry.name));
            if (entry.isFolder)
                subfolders.push_back(std::move(entry.name));
            else
                folder.files.push_back(File(*source, *target, entry, folder.copy));
        }
        if (!folder.files.empty()) {
            CheckWritable(source->folder, source->path);
            if (target->folder) CheckWritable(target->folder, target->path);
            // Files of the source land in the target folder, and an exchange's way back
            // sets entries aside in the source folder.
            if (clash) throw NameClash{host_path::Join(source->path, *clash)};
            CheckWorkingNames(*source, *target, folder);
        }
        if (folder.copy) {
            DiskRoom& room = rooms_.On(target->volume);
            if (create) room.needed += room.blockSize;
            for (const std::uint64_t bytes : copied_) room.needed += RoundedUp(bytes, room.blockSize);
        }
        copied_.clear();
        plan_.folders.push_back(std::move(folder));

        for (auto name = subfolders.rbegin(); name != subfolders.rend(); ++name) {
            std::string subRelative = relative.empty() ? *name : host_path::Join(relative, *name);
            pending_.push_back({source, target, std::move(*name), std::move(subRelative), depth + 1});
        }
    }

    // Paths are only put together for a failure; most files need none.
    PlannedFile File(const Side& source, const Side& target, const platform::FolderEntry& entry, bool copy) {
        const std::string& name = entry.name;
        auto sourcePath = [&] { return host_path::Join(source.path, name); };
        auto targetPath = [&] { return host_path::Join(target.path, name); };
        // The joined length can only be one less than this (after a root's separator).
        auto mayBeTooLong = [&](const std::string& folder) { return folder.size() + 1 + name.size() >= host_path::kMaxPath; };
        if (mayBeTooLong(source.path)) CheckLength(sourcePath());
        if (mayBeTooLong(target.path)) CheckLength(targetPath());
        PlannedFile file{name, {}, {}};
        OsError error;
        // From the file itself: what recovery will know it by.
        const EntryInfo info = source.folder.Look(name, error);
        if (error) RaiseSystemError(error, sourcePath());
        if (info.kind == EntryKind::Missing) RaiseAt(EFileNotFoundException(messages::kFileNotFound), sourcePath());
        RefuseLocked(info, sourcePath());
        if (copy) {
            // Across volumes only what can be copied faithfully is moved.
            if (info.kind != EntryKind::File && info.kind != EntryKind::Link)
                RaiseSystemError(OsError::NotSupported(), sourcePath());
            copied_.push_back(info.allocated);
        }
        file.source = StampOf(info);
        if (!target.folder) return file;
        const EntryInfo old = target.folder.Look(name, error);
        if (error) RaiseSystemError(error, targetPath());
        if (old.kind == EntryKind::Folder) RaiseSystemError(OsError::IsAFolder(), targetPath());
        if (old.kind != EntryKind::Missing) {
            RefuseLocked(old, targetPath());
            file.old = StampOf(old);
        }
        return file;
    }

    // The names the move itself gives entries on the way must fit as well as the files',
    // and be free.
    void CheckWorkingNames(const Side& source, const Side& target, const PlannedFolder& folder) const {
        std::vector<std::string> names{plan_.SwapName()};
        if (folder.copy)
            for (std::size_t i = 0; i < folder.files.size(); ++i) names.push_back(plan_.StagedName(i));
        // The longest are the last staged name and the swap name, which an exchange on its
        // way back sets aside in the source folder.
        CheckLength(host_path::Join(target.path, names.back()));
        CheckLength(host_path::Join(target.path, names.front()));
        CheckLength(host_path::Join(source.path, names.front()));
        if (!target.folder) return;
        for (const std::string& name : names) {
            OsError error;
            const EntryInfo info = target.folder.Look(name, error);
            if (error) RaiseSystemError(error, host_path::Join(target.path, name));
            if (info.kind != EntryKind::Missing) throw NameClash{host_path::Join(target.path, name)};
        }
    }

    // Letter case aside, as Windows compares names.
    bool BeginsWithPrefix(std::string_view name) const {
        if (name.size() < prefix_.size()) return false;
        for (std::size_t i = 0; i < prefix_.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) != prefix_[i]) return false;
        return true;
    }

    // A link or a file where a folder belongs is no folder: nothing is written through it.
    bool OpenExistingFolder(const Side& parent, const std::string& name, Side& folder) {
        OsError error;
        const EntryInfo info = parent.folder.Look(name, error);
        if (error) RaiseSystemError(error, folder.path);
        if (info.kind == EntryKind::Missing) return false;
        if (info.kind != EntryKind::Folder) RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), folder.path);
        folder.folder = parent.folder.Child(name, error);
        if (!folder.folder) RaiseSystemError(error, folder.path);
        folder.volume = info.volume;
        folder.foldsCase = folder.folder.FoldsCase();
        rooms_.Note(folder.folder, folder.volume, folder.path);
        return true;
    }

    MovePlan& plan_;
    const std::string& mask_;
    bool recursive_;
    std::string prefix_;
    DiskRooms& rooms_;
    std::vector<Pending> pending_;
    std::vector<std::uint64_t> copied_;  // the bytes each copy of the current folder takes
};

// The destination itself may be reached through a link, as any folder the caller names.
// When it is missing, the missing folders down to it are noted, top first.
Side OpenDestination(MovePlan& plan, DiskRooms& rooms) {
    Side side{{}, plan.destination, 0};
    std::string path = plan.destination;
    for (;;) {
        OsError error;
        Folder folder = Folder::Open(path, Folder::LastComponent::MayBeLink, error);
        if (folder) {
            side.volume = SelfOf(folder, path).volume;
            side.foldsCase = folder.FoldsCase();
            rooms.Note(folder, side.volume, path);
            if (path == plan.destination)
                side.folder = std::move(folder);
            else
                CheckWritable(folder, path);
            return side;
        }
        if (error.NotAFolder()) RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), path);
        if (!error.NotFound()) RaiseSystemError(error, path);
        plan.destinationFoldersToCreate.insert(plan.destinationFoldersToCreate.begin(), path);
        path = host_path::RemoveTrailingSeparator(host_path::FolderPart(path));
    }
}

// Unique to one plan, so that a journal is never taken for another run's.
std::uint64_t RandomTag() {
    std::random_device device;
    std::uint64_t tag = 0;
    while (tag == 0) tag = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return tag;
}

}  // namespace

std::string MovePlan::WorkPrefix() const { return ".patchrunner-" + std::to_string(workTag) + "-"; }
std::string MovePlan::StagedName(std::size_t index) const { return WorkPrefix() + "staged-" + std::to_string(index); }
std::string MovePlan::SwapName() const { return WorkPrefix() + "swap"; }
std::string MovePlan::MarkName() const { return WorkPrefix() + "mark"; }

std::string PlannedPath(const std::string& folder) {
    return host_path::RemoveTrailingSeparator(host_path::ExpandedForm(folder));
}

bool MovePlan::Empty() const {
    if (!destinationFoldersToCreate.empty()) return false;
    for (const PlannedFolder& folder : folders)
        if (folder.create || !folder.files.empty()) return false;
    return true;
}

MovePlan PlanMove(const std::string& source, const std::string& mask, const std::string& destination, bool recursive) {
    if (host_path::RemoveTrailingSeparator(destination).empty()) throw EInOutError(messages::kCannotCreateDirectory);
    // A clash is rare (a tree that already holds such names): the walk is made again.
    constexpr unsigned kTags = 100;
    std::string clash;
    const std::uint64_t runTag = RandomTag();
    for (unsigned long long tag = 0; tag < kTags; ++tag) {
        MovePlan plan;
        plan.workTag = tag;
        plan.runTag = runTag;
        plan.source = PlannedPath(source);
        plan.destination = PlannedPath(destination);
        CheckFolderLength(plan.destination);

        CheckListing(source, mask);
        OsError error;
        Side from{Folder::Open(plan.source, Folder::LastComponent::NoLink, error), plan.source, 0};
        if (!from.folder) RaiseFolderError(error, plan.source);
        from.volume = SourceVolumeOf(from.folder, plan.source);
        DiskRooms rooms;
        Side to = OpenDestination(plan, rooms);
        try {
            Planner(plan, mask, recursive, rooms).Walk(std::move(from), std::move(to));
        } catch (const NameClash& taken) {
            clash = taken.path;
            continue;
        }
        // Backups stay until every file is in place, so every copy needs its room at once.
        rooms.CheckEveryDisk();
        return plan;
    }
    RaiseAt(EInOutError(messages::kFileAlreadyExists), clash);
}

}  // namespace patchrunner
