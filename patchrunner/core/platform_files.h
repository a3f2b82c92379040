#pragma once
// The file and folder calls the move needs, one implementation per system (linux/,
// windows/). Names and paths are UTF-8. A folder is reached from its parent, one level at
// a time, and never through a link (a symbolic link, or on Windows any reparse point);
// only a folder the caller names by path may be reached through one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_folder.h"

namespace patchrunner::platform {

/// A failed call's own code on this system; 0 means success.
struct OsError {
    long code = 0;

    explicit operator bool() const noexcept { return code != 0; }
    bool NotFound() const noexcept;       ///< nothing by that name
    bool NotAFolder() const noexcept;     ///< a file stands where a folder was asked for
    bool IsALink() const noexcept;        ///< a link stands where no link may be followed
    bool AlreadyExists() const noexcept;  ///< something stands where nothing may
    bool CrossDevice() const noexcept;
    bool NotEmpty() const noexcept;       ///< a folder that still holds entries    ///< a rename between two file systems (or mounts), which changed nothing

    static OsError Absent();        ///< nothing by that name
    static OsError IsAFolder();     ///< a folder where a file belongs
    static OsError NotSupported();  ///< an entry that cannot be moved as it is
    static OsError Corrupt();       ///< a file of ours that cannot be read back
    static OsError NotPermitted();  ///< an entry the system lets nobody rename or remove
    static OsError NoSpace();       ///< a disk too full for what must be written on it
};

/// The system's own text for the error, in the user's language where the system has one.
std::string SystemText(OsError error);

/// Raises EInOutError with the system's text, naming `path`.
[[noreturn]] void RaiseSystemError(OsError error, const std::string& path);

/// Identity of an entry on its volume (inode, file index); 0 means none.
using FileId = std::uint64_t;
using VolumeId = std::uint64_t;

enum class EntryKind { Missing, Folder, File, Link, Other };

struct EntryInfo {
    EntryKind kind = EntryKind::Missing;
    FileId id = 0;
    /// The file system and, on Linux, the mount it is reached through: a rename works
    /// only within one.
    VolumeId volume = 0;
    std::uint64_t size = 0;      ///< bytes (a link's: the length of what it points to)
    std::int64_t modified = 0;   ///< time of the last write, in the system's own unit
    std::uint64_t allocated = 0; ///< bytes a copy takes on another disk (holes are kept as holes where they can be)
    bool locked = false;         ///< immutable or append-only: nobody may rename or remove it (Linux attributes)
};

struct FolderEntry {
    std::string name;
    bool isFolder = false;  ///< a real folder; a link, even to a folder, is not one
    FileId id = 0;          ///< as the listing gives it; 0 where the listing gives none
};

/// An open folder. Empty (false) when it could not be opened.
class Folder {
public:
    Folder() = default;

    enum class LastComponent { MayBeLink, NoLink };
    /// Opens the folder at `path` ("" is the current folder).
    static Folder Open(const std::string& path, LastComponent last, OsError& error);

    explicit operator bool() const noexcept;

    /// The folder `name` in this one; a link there is refused (NotAFolder).
    Folder Child(std::string_view name, OsError& error) const;
    /// The same folder once more, independent of this one.
    Folder Reopen(OsError& error) const;

    /// What stands at `name`, not following a link: Missing without error when nothing does.
    EntryInfo Look(std::string_view name, OsError& error) const;
    /// The folder's own identity and volume.
    EntryInfo Self(OsError& error) const;
    /// Entries may be renamed in and out of it: writable, neither immutable nor append-only.
    OsError CheckWritable() const;
    /// Bytes free for the updater's user on the folder's file system, and its block size.
    OsError FreeSpace(std::uint64_t& available, std::uint64_t& blockSize) const;
    /// Two names that differ only in letter case are one name in this folder.
    bool FoldsCase() const;
    /// Every entry but "." and "..", in the order the system gives them. Entries read
    /// before a failure are kept.
    OsError List(std::vector<FolderEntry>& entries) const;

    /// Lets the updater change the folder `name` before it is walked into to be emptied:
    /// Linux grants the owner access, on the folder itself; Windows needs nothing, as
    /// removing an entry makes it writable first. A failure is left to the removal.
    void MakeAccessible(std::string_view name) const;

    OsError MakeFolder(std::string_view name) const;
    OsError RemoveFolder(std::string_view name) const;
    /// Removes a file or a link (never what it points to), whatever its attributes.
    OsError RemoveFile(std::string_view name) const;
    /// Makes the folder's entries durable.
    OsError Sync() const;

    const NativeFolder& Native() const noexcept { return native_; }

private:
    explicit Folder(NativeFolder native) : native_(std::move(native)) {}
    NativeFolder native_;
};

enum class Placement {
    NoReplace,  ///< fails with AlreadyExists when anything stands at the target
    Exchange,   ///< the target's entry takes the moved entry's place
};

/// Renames `fromName` in `from` to `toName` in `to` (one volume). An exchange is one
/// atomic rename where the file system can make one; where it cannot (Windows, and on
/// Linux a file system that refuses the flags of renameat2, decided once per run for
/// each), it takes three renames, the target waiting under `waitingName` in `to`, which
/// the caller has seen free. `beforeEachStep` is called before each change it makes.
OsError Rename(const Folder& from, std::string_view fromName, const Folder& to, std::string_view toName,
               Placement placement, std::string_view waitingName, const std::function<void()>& beforeEachStep = {});

/// Copies the entry `name` of `source` to the new entry `copyName` of `target` on
/// another volume: a link as a link, a file with its data (holes kept where the systems
/// allow), attributes and times, complete on disk when this returns. Never replaces
/// anything; a failed copy is removed. A failure to read raises naming `sourcePath`, one
/// to write (a full disk) naming `targetPath`, the file the copy is for.
void CopyEntry(const Folder& source, std::string_view name, const Folder& target, std::string_view copyName,
               const std::string& sourcePath, const std::string& targetPath);

// By path, for the folders the caller names and for the journal.

/// What stands at `path`, not following a last link: Missing without error when nothing does.
EntryInfo LookAt(const std::string& path, OsError& error);
OsError MakeFolderAt(const std::string& path);
/// Folder::MakeAccessible for a folder named by path (not through a last link).
void MakeAccessibleAt(const std::string& path);
OsError RemoveFolderAt(const std::string& path);
/// The whole content of a file; nothing without error when it does not exist. A link is refused.
std::optional<std::string> ReadFileAt(const std::string& path, OsError& error);
/// Creates a new file (nothing may stand there) with `content`, durable when this returns.
OsError WriteNewFileAt(const std::string& path, std::string_view content);
/// Renames a file, replacing what stands at `to`.
OsError RenameAt(const std::string& from, const std::string& to);
/// Removes a file if it is there.
void RemoveFileAt(const std::string& path);

}  // namespace patchrunner::platform
