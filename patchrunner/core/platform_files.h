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

    static OsError Absent();        ///< nothing by that name
    static OsError IsAFolder();     ///< a folder where a file belongs
    static OsError NotSupported();  ///< an entry that cannot be moved as it is
    static OsError Corrupt();       ///< a file of ours that cannot be read back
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
    VolumeId volume = 0;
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
    /// Entries may be renamed in and out of it.
    OsError CheckWritable() const;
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

/// Brings what an interrupted exchange of three renames left back to a whole state: both
/// entries as before it, or both as after it. `oldId` is the identity of the entry that
/// stood at the target before; only an entry of that identity under `waitingName` (in
/// `to`, or in `from` on the way back) is moved. Nothing is done when none waits.
void SettleExchange(const Folder& from, std::string_view fromName, const Folder& to, std::string_view toName,
                    FileId oldId, std::string_view waitingName);

/// Copies the entry `name` of `source` to the new entry `copyName` of `target` on
/// another volume: a link as a link, a file with its data, attributes and times,
/// complete on disk when this returns. Never replaces anything; a failed copy is removed.
/// Raises naming `sourcePath`.
void CopyEntry(const Folder& source, std::string_view name, const Folder& target, std::string_view copyName,
               const std::string& sourcePath);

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
