#include "platform_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

EntryInfo InfoOf(const struct stat& st) {
    return {KindOf(st.st_mode), static_cast<FileId>(st.st_ino), static_cast<VolumeId>(st.st_dev)};
}

// An absent entry is an answer, not an error.
EntryInfo LookUp(int folderFd, const char* name, OsError& error) {
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return InfoOf(st);
    if (errno != ENOENT) error = LastError();
    return {};
}

// A folder's own mode decides whether its entries can be removed. The mode is changed on
// the folder itself, never through a link.
void GrantOwnerAccess(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        ::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

void CopyLink(int sourceFd, const std::string& name, const struct stat& st, int targetFd, const std::string& copyName,
              const std::string& sourcePath) {
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX);
    const ssize_t length = ::readlinkat(sourceFd, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) RaiseSystemError(LastError(), sourcePath);
    const std::string destination(buffer.data(), static_cast<std::size_t>(length));
    if (::symlinkat(destination.c_str(), targetFd, copyName.c_str()) != 0) RaiseSystemError(LastError(), sourcePath);
    // Only root may keep the owner; elsewhere the link belongs to the updater's user.
    [[maybe_unused]] const int ignored =
        ::fchownat(targetFd, copyName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
}

void CopyData(int in, int out, const std::string& sourcePath) {
    std::array<char, 1 << 17> buffer;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseSystemError(LastError(), sourcePath);
        }
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                RaiseSystemError(LastError(), sourcePath);
            }
            done += put;
        }
    }
}

void CopyRegularFile(int sourceFd, const std::string& name, const struct stat& st, int targetFd,
                     const std::string& copyName, const std::string& sourcePath) {
    UniqueFd in(::openat(sourceFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in) RaiseSystemError(LastError(), sourcePath);
    UniqueFd out(::openat(targetFd, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) RaiseSystemError(LastError(), sourcePath);
    try {
        CopyData(in.Get(), out.Get(), sourcePath);
        // Owner first: changing it clears set-id bits, which the mode then restores.
        [[maybe_unused]] const int ignored = ::fchown(out.Get(), st.st_uid, st.st_gid);
        if (::fchmod(out.Get(), st.st_mode & 07777) != 0) RaiseSystemError(LastError(), sourcePath);
        const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
        if (::futimens(out.Get(), times.data()) != 0) RaiseSystemError(LastError(), sourcePath);
        // Complete on disk before it may take the old file's place.
        if (::fsync(out.Get()) != 0 || out.Close() != 0) RaiseSystemError(LastError(), sourcePath);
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
// two of them is put right by SettleExchange.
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
OsError OsError::Absent() { return {ENOENT}; }
OsError OsError::IsAFolder() { return {EISDIR}; }
OsError OsError::NotSupported() { return {ENOTSUP}; }
OsError OsError::Corrupt() { return {EBADMSG}; }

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

EntryInfo Folder::Self(OsError& error) const {
    struct stat st {};
    if (::fstat(native_.Get(), &st) == 0) return InfoOf(st);
    error = LastError();
    return {};
}

OsError Folder::CheckWritable() const { return Status(::faccessat(native_.Get(), ".", W_OK | X_OK, AT_EACCESS)); }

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

void SettleExchange(const Folder& from, std::string_view fromName, const Folder& to, std::string_view toName,
                    FileId oldId, std::string_view waitingName) {
    const std::string waiting(waitingName);
    // The waiting entry lies in the folder the exchange moved into: `to` forward, `from`
    // on the way back.
    const auto settle = [&](const Folder& swapFolder, std::string_view own, const Folder& otherFolder,
                            std::string_view other) {
        OsError ignored;
        const EntryInfo waits = swapFolder.Look(waiting, ignored);
        if (waits.kind == EntryKind::Missing || waits.id != oldId) return false;
        if (swapFolder.Look(own, ignored).kind == EntryKind::Missing)
            MoveToFreeName(swapFolder, waiting, swapFolder, std::string(own));  // as before it
        else
            MoveToFreeName(swapFolder, waiting, otherFolder, std::string(other));  // as after it
        return true;
    };
    if (settle(to, toName, from, fromName)) return;
    OsError ignored;
    if (from.Self(ignored).id != to.Self(ignored).id) settle(from, fromName, to, toName);
}

void CopyEntry(const Folder& source, std::string_view name, const Folder& target, std::string_view copyName,
               const std::string& sourcePath) {
    const int sourceFd = source.Native().Get();
    const std::string entry(name);
    struct stat st {};
    if (::fstatat(sourceFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseSystemError(LastError(), sourcePath);
    if (S_ISLNK(st.st_mode))
        CopyLink(sourceFd, entry, st, target.Native().Get(), Text(copyName), sourcePath);
    else if (S_ISREG(st.st_mode))
        CopyRegularFile(sourceFd, entry, st, target.Native().Get(), Text(copyName), sourcePath);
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
