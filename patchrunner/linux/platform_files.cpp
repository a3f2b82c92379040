#include "platform_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "errors.h"

namespace patchrunner::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

OsError LastError() { return OsError{errno}; }

OsError Status(int result) { return result == 0 ? OsError{} : LastError(); }

std::string Text(std::string_view name) { return std::string(name); }

EntryKind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BLOCKS | STATX_MNT_ID;

// The device alone does not tell whether a rename can work: a bind mount of the same
// file system refuses it too, so the mount counts (where the kernel names it).
VolumeId VolumeOf(const struct statx& st) {
    const VolumeId device = (static_cast<VolumeId>(st.stx_dev_major) << 52) ^
                            (static_cast<VolumeId>(st.stx_dev_minor) << 32);
    return (st.stx_mask & STATX_MNT_ID) != 0 ? device ^ (st.stx_mnt_id & 0xffffffffu) : device;
}

EntryInfo InfoOf(const struct statx& st) {
    EntryInfo info;
    info.kind = KindOf(st.stx_mode);
    info.id = static_cast<FileId>(st.stx_ino);
    info.volume = VolumeOf(st);
    info.size = st.stx_size;
    info.modified = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
    // The copy keeps holes, so only the blocks that hold data are written again.
    info.allocated = st.stx_blocks * 512;
    info.locked = (st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    return info;
}

int StatOf(int folderFd, const char* name, int flags, struct statx& st) {
    return ::statx(folderFd, name, flags | AT_STATX_SYNC_AS_STAT, kStatxMask, &st);
}

// An absent entry is an answer, not an error.
EntryInfo LookUp(int folderFd, const char* name, OsError& error) {
    struct statx st {};
    if (StatOf(folderFd, name, AT_SYMLINK_NOFOLLOW, st) == 0) return InfoOf(st);
    if (errno != ENOENT) error = LastError();
    return {};
}

EntryInfo SelfOf(int fd, OsError& error) {
    struct statx st {};
    if (StatOf(fd, "", AT_EMPTY_PATH, st) == 0) return InfoOf(st);
    error = LastError();
    return {};
}

// A folder's own mode decides whether its entries can be removed. The mode is changed on
// the folder itself, never through a link.
void GrantOwnerAccess(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
    // A failure is left to the removal, which names it.
    [[maybe_unused]] const int ignored = ::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

// The paths a failed copy names: reading fails on the update's side, writing (a full
// disk) on the application's.
struct CopySides {
    const std::string& source;
    const std::string& target;
};

bool IsWriteSideError(int code) {
    return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EROFS || code == EEXIST;
}

[[noreturn]] void RaiseCopyError(const CopySides& sides) {
    const OsError error = LastError();
    RaiseSystemError(error, IsWriteSideError(static_cast<int>(error.code)) ? sides.target : sides.source);
}

void CopyLink(int sourceFd, const std::string& name, const struct stat& st, int targetFd, const std::string& copyName,
              const CopySides& sides) {
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX);
    const ssize_t length = ::readlinkat(sourceFd, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) RaiseSystemError(LastError(), sides.source);
    const std::string destination(buffer.data(), static_cast<std::size_t>(length));
    if (::symlinkat(destination.c_str(), targetFd, copyName.c_str()) != 0) RaiseSystemError(LastError(), sides.target);
    // Only root may keep the owner; elsewhere the link belongs to the updater's user.
    [[maybe_unused]] const int ignored =
        ::fchownat(targetFd, copyName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    // Its time too, by which recovery knows the copy from a link made by someone else.
    const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
    [[maybe_unused]] const int kept = ::utimensat(targetFd, copyName.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
}

// [from, to) at the same offsets: copy_file_range where the kernel takes it (within one
// file system it may share the blocks), otherwise through a buffer.
void CopyRange(int in, int out, off_t from, off_t to, bool& rangeCopyWorks, const CopySides& sides) {
    std::array<char, 1 << 17> buffer;
    while (from < to) {
        const auto length = static_cast<std::size_t>(std::min<off_t>(to - from, off_t{1} << 30));
        if (rangeCopyWorks) {
            off_t inOffset = from, outOffset = from;
            const ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, length, 0);
            if (copied > 0) {
                from += copied;
                continue;
            }
            if (copied == 0) return;  // the source ended early
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) RaiseCopyError(sides);
            rangeCopyWorks = false;
        }
        const ssize_t got = ::pread(in, buffer.data(), std::min(buffer.size(), length), from);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseSystemError(LastError(), sides.source);
        }
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(got - done), from + done);
            if (put < 0) {
                if (errno == EINTR) continue;
                RaiseSystemError(LastError(), sides.target);
            }
            done += put;
        }
        from += got;
    }
}

// Only the parts that hold data are copied, so a sparse file stays sparse and takes no
// more room on the application's disk than on the update's.
void CopyData(int in, int out, off_t size, const CopySides& sides) {
    bool rangeCopyWorks = true;
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // a hole up to the end
            data = at;                  // holes unknown here: all of it is data
        }
        if (data >= size) break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        CopyRange(in, out, data, hole, rangeCopyWorks, sides);
        at = hole;
    }
    if (::ftruncate(out, size) != 0) RaiseSystemError(LastError(), sides.target);
}

void CopyRegularFile(int sourceFd, const std::string& name, int targetFd, const std::string& copyName,
                     const CopySides& sides) {
    UniqueFd in(::openat(sourceFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in) RaiseSystemError(LastError(), sides.source);
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) RaiseSystemError(LastError(), sides.source);
    UniqueFd out(::openat(targetFd, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) RaiseSystemError(LastError(), sides.target);
    try {
        CopyData(in.Get(), out.Get(), st.st_size, sides);
        // Owner first: changing it clears set-id bits, which the mode then restores.
        [[maybe_unused]] const int ignored = ::fchown(out.Get(), st.st_uid, st.st_gid);
        if (::fchmod(out.Get(), st.st_mode & 07777) != 0) RaiseSystemError(LastError(), sides.target);
        const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
        if (::futimens(out.Get(), times.data()) != 0) RaiseSystemError(LastError(), sides.target);
        // Complete on disk before it may take the old file's place.
        if (::fsync(out.Get()) != 0 || out.Close() != 0) RaiseSystemError(LastError(), sides.target);
    } catch (...) {
        out.Reset();
        ::unlinkat(targetFd, copyName.c_str(), 0);
        throw;
    }
}

// File systems that refuse the flags of renameat2 (FUSE, many NFS and CIFS mounts) say so
// with one of these, before anything changes.
bool IsFlagRefusal(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

// Decided once per run for each file system, at its first refusal.
std::set<dev_t>& FileSystemsRefusingFlags() {
    static std::set<dev_t> devices;
    return devices;
}

dev_t DeviceOf(const Folder& folder) {
    struct stat st {};
    return ::fstat(folder.Native().Get(), &st) == 0 ? st.st_dev : 0;
}

// No look at the folder while every file system so far took the flags.
bool ExchangeFlagsRefused(const Folder& folder) {
    const std::set<dev_t>& refusing = FileSystemsRefusingFlags();
    return !refusing.empty() && refusing.contains(DeviceOf(folder));
}

void NoteExchangeFlagsRefused(const Folder& folder) { FileSystemsRefusingFlags().insert(DeviceOf(folder)); }

// A plain rename that replaces nothing: the look and the rename are two calls, but the run
// holds the application folder for itself and the application has ended.
OsError MoveToFreeName(const Folder& from, const std::string& fromName, const Folder& to, const std::string& toName) {
    struct stat st {};
    if (::fstatat(to.Native().Get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return OsError{EEXIST};
    if (errno != ENOENT) return LastError();
    return Status(::renameat(from.Native().Get(), fromName.c_str(), to.Native().Get(), toName.c_str()));
}

// Three renames through the waiting name, each a change of its own; a failed step undoes
// the ones before it, so the caller sees both entries as they were. A run killed between
// two of them is put right by the next run's recovery.
OsError ExchangeInSteps(const Folder& from, const std::string& fromName, const Folder& to, const std::string& toName,
                        const std::string& waiting, const std::function<void()>& beforeEachStep) {
    const int fromFd = from.Native().Get(), toFd = to.Native().Get();
    struct stat st {};
    // Both must be there before the first step, as for the one-step exchange.
    if (::fstatat(fromFd, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    if (::fstatat(toFd, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = MoveToFreeName(to, toName, to, waiting)) return error;
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = MoveToFreeName(from, fromName, to, toName)) {
        ::renameat(toFd, waiting.c_str(), toFd, toName.c_str());
        return error;
    }
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = MoveToFreeName(to, waiting, from, fromName)) {
        ::renameat(toFd, toName.c_str(), fromFd, fromName.c_str());
        ::renameat(toFd, waiting.c_str(), toFd, toName.c_str());
        return error;
    }
    return {};
}

}  // namespace

bool OsError::NotFound() const noexcept { return code == ENOENT; }
bool OsError::NotAFolder() const noexcept { return code == ENOTDIR; }
bool OsError::IsALink() const noexcept { return code == ELOOP; }
bool OsError::AlreadyExists() const noexcept { return code == EEXIST; }
bool OsError::CrossDevice() const noexcept { return code == EXDEV; }
bool OsError::NotEmpty() const noexcept { return code == ENOTEMPTY || code == EEXIST; }
OsError OsError::Absent() { return {ENOENT}; }
OsError OsError::IsAFolder() { return {EISDIR}; }
OsError OsError::NotSupported() { return {ENOTSUP}; }
OsError OsError::Corrupt() { return {EBADMSG}; }
OsError OsError::NotPermitted() { return {EPERM}; }
OsError OsError::NoSpace() { return {ENOSPC}; }

std::string SystemText(OsError error) { return std::strerror(static_cast<int>(error.code)); }

void RaiseSystemError(OsError error, const std::string& path) { RaiseAt(EInOutError(SystemText(error)), path); }

Folder Folder::Open(const std::string& path, LastComponent last, OsError& error) {
    const int flags = last == LastComponent::NoLink ? kFolderFlags : O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), flags));
    if (!fd) error = LastError();
    return Folder(std::move(fd));
}

Folder::operator bool() const noexcept { return static_cast<bool>(native_); }

Folder Folder::Child(std::string_view name, OsError& error) const {
    UniqueFd fd(::openat(native_.Get(), Text(name).c_str(), kFolderFlags));
    if (!fd) error = LastError();
    return Folder(std::move(fd));
}

Folder Folder::Reopen(OsError& error) const {
    UniqueFd fd(::openat(native_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) error = LastError();
    return Folder(std::move(fd));
}

EntryInfo Folder::Look(std::string_view name, OsError& error) const {
    return LookUp(native_.Get(), Text(name).c_str(), error);
}

EntryInfo Folder::Self(OsError& error) const { return SelfOf(native_.Get(), error); }

// Root passes the access check, but not an immutable or append-only folder: entries
// could be added there and never taken out again, so nothing could be undone.
OsError Folder::CheckWritable() const {
    if (const OsError error = Status(::faccessat(native_.Get(), ".", W_OK | X_OK, AT_EACCESS))) return error;
    OsError error;
    if (SelfOf(native_.Get(), error).locked) return OsError::NotPermitted();
    return error;
}

OsError Folder::FreeSpace(std::uint64_t& available, std::uint64_t& blockSize) const {
    struct statvfs st {};
    if (::fstatvfs(native_.Get(), &st) != 0) return LastError();
    available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    blockSize = st.f_bsize > 0 ? st.f_bsize : 4096;
    return {};
}

bool Folder::FoldsCase() const {
    int flags = 0;
    if (::ioctl(native_.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return true;
    struct statfs st {};
    if (::fstatfs(native_.Get(), &st) != 0) return false;
    constexpr decltype(st.f_type) kExfat = 0x2011BAB0;
    return st.f_type == MSDOS_SUPER_MAGIC || st.f_type == kExfat;
}

OsError Folder::List(std::vector<FolderEntry>& entries) const {
    // getdents64 straight on the descriptor: a directory stream would cost three more
    // system calls per folder.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(native_.Get(), buffer, sizeof buffer);
        if (got < 0) return LastError();
        if (got == 0) return {};
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool isFolder = entry->d_type == DT_DIR;
            FileId id = entry->d_ino;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(native_.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                id = st.st_ino;
            }
            entries.push_back({std::string(name), isFolder, id});
        }
    }
}

void Folder::MakeAccessible(std::string_view name) const { GrantOwnerAccess(native_.Get(), Text(name).c_str()); }

OsError Folder::MakeFolder(std::string_view name) const {
    return Status(::mkdirat(native_.Get(), Text(name).c_str(), 0777));
}

OsError Folder::RemoveFolder(std::string_view name) const {
    return Status(::unlinkat(native_.Get(), Text(name).c_str(), AT_REMOVEDIR));
}

OsError Folder::RemoveFile(std::string_view name) const {
    return Status(::unlinkat(native_.Get(), Text(name).c_str(), 0));
}

OsError Folder::Sync() const { return Status(::fsync(native_.Get())); }

OsError Rename(const Folder& from, std::string_view fromName, const Folder& to, std::string_view toName,
               Placement placement, std::string_view waitingName, const std::function<void()>& beforeEachStep) {
    const std::string source(fromName), target(toName);
    if (!ExchangeFlagsRefused(to)) {
        // One step: there is no moment without an entry at the target.
        if (beforeEachStep) beforeEachStep();
        const unsigned flags = placement == Placement::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (::renameat2(from.Native().Get(), source.c_str(), to.Native().Get(), target.c_str(), flags) == 0) return {};
        if (!IsFlagRefusal(errno)) return LastError();
        NoteExchangeFlagsRefused(to);
    }
    if (placement == Placement::NoReplace) {
        if (beforeEachStep) beforeEachStep();
        return MoveToFreeName(from, source, to, target);
    }
    return ExchangeInSteps(from, source, to, target, std::string(waitingName), beforeEachStep);
}

void CopyEntry(const Folder& source, std::string_view name, const Folder& target, std::string_view copyName,
               const std::string& sourcePath, const std::string& targetPath) {
    const int sourceFd = source.Native().Get();
    const std::string entry(name);
    const CopySides sides{sourcePath, targetPath};
    struct stat st {};
    if (::fstatat(sourceFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseSystemError(LastError(), sourcePath);
    if (S_ISLNK(st.st_mode))
        CopyLink(sourceFd, entry, st, target.Native().Get(), Text(copyName), sides);
    else if (S_ISREG(st.st_mode))
        CopyRegularFile(sourceFd, entry, target.Native().Get(), Text(copyName), sides);
    else
        RaiseSystemError(OsError::NotSupported(), sourcePath);
}

EntryInfo LookAt(const std::string& path, OsError& error) { return LookUp(AT_FDCWD, path.c_str(), error); }

void MakeAccessibleAt(const std::string& path) { GrantOwnerAccess(AT_FDCWD, path.c_str()); }

OsError MakeFolderAt(const std::string& path) { return Status(::mkdir(path.c_str(), 0777)); }

OsError RemoveFolderAt(const std::string& path) { return Status(::rmdir(path.c_str())); }

std::optional<std::string> ReadFileAt(const std::string& path, OsError& error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) error = LastError();
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = LastError();
            return std::nullopt;
        }
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

OsError WriteNewFileAt(const std::string& path, std::string_view content) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return LastError();
    while (!content.empty()) {
        const ssize_t put = ::write(fd.Get(), content.data(), content.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return LastError();
        content.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd.Get()) != 0 || fd.Close() != 0) return LastError();
    return {};
}

OsError RenameAt(const std::string& from, const std::string& to) { return Status(::rename(from.c_str(), to.c_str())); }

void RemoveFileAt(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace patchrunner::platform
