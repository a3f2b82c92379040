#include "file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

[[noreturn]] void ThrowSystemError(int error) { throw EInOutError(SystemText(error)); }

// The checks that need no file system, in their documented order.
void CheckPathText(const std::string& path) {
    if (host_path::IsTooLong(path)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(path) || host_path::HasInvalidChar(path))
        throw EArgumentException(messages::kInvalidPathChars);
}

void CheckFilePath(const std::string& path, bool mustExist) {
    CheckPathText(path);
    const std::string full = host_path::ExpandedForm(path);
    if (!host_path::IsFolderFollowingLinks(host_path::FolderPart(full)))
        throw EDirectoryNotFoundException(messages::kPathNotFound);
    if (mustExist && !host_path::IsNonFolderEntry(path)) throw EFileNotFoundException(messages::kFileNotFound);
}

// The host's "normal attributes": writable by its owner. Links have no mode of their own.
void MakeWritable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
}

void CopyLink(const std::string& source, const struct stat& st, const std::string& target) {
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : host_path::kMaxPath);
    const ssize_t length = ::readlink(source.c_str(), buffer.data(), buffer.size());
    if (length < 0) ThrowSystemError(errno);
    const std::string destination(buffer.data(), static_cast<std::size_t>(length));
    if (::symlink(destination.c_str(), target.c_str()) != 0) ThrowSystemError(errno);
    // Only root may keep the owner; elsewhere the link belongs to the updater's user.
    [[maybe_unused]] const int ignored = ::lchown(target.c_str(), st.st_uid, st.st_gid);
}

void CopyData(int in, int out) {
    std::array<char, 1 << 17> buffer;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError(errno);
        }
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                ThrowSystemError(errno);
            }
            done += put;
        }
    }
}

void CopyRegularFile(const std::string& source, const struct stat& st, const std::string& target) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in) ThrowSystemError(errno);
    // O_EXCL: the copy never overwrites; a target that appeared meanwhile stays.
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) ThrowSystemError(errno);
    try {
        CopyData(in.Get(), out.Get());
        // Owner first: changing it clears set-id bits, which the mode then restores.
        [[maybe_unused]] const int ignored = ::fchown(out.Get(), st.st_uid, st.st_gid);
        if (::fchmod(out.Get(), st.st_mode & 07777) != 0) ThrowSystemError(errno);
        const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
        if (::futimens(out.Get(), times.data()) != 0) ThrowSystemError(errno);
        if (out.Close() != 0) ThrowSystemError(errno);
    } catch (...) {
        out.Reset();
        ::unlink(target.c_str());
        throw;
    }
}

void CopyAcrossFileSystems(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) ThrowSystemError(errno);
    if (S_ISLNK(st.st_mode))
        CopyLink(source, st, target);
    else if (S_ISREG(st.st_mode))
        CopyRegularFile(source, st, target);
    else
        ThrowSystemError(ENOTSUP);
}

void MoveFile(const std::string& source, const std::string& target) {
    CheckFilePath(source, true);
    CheckFilePath(target, false);
    if (host_path::IsNonFolderEntry(target)) throw EInOutError(messages::kFileAlreadyExists);
    if (::rename(source.c_str(), target.c_str()) == 0) return;
    const int error = errno;
    if (error != EXDEV) ThrowSystemError(error);
    CopyAcrossFileSystems(source, target);
    DeleteFile(source);
}

}  // namespace

void DeleteFile(const std::string& path) {
    CheckFilePath(path, false);
    if (::unlink(path.c_str()) == 0) return;
    const int error = errno;
    if (error == ENOENT || error == EACCES || error == EPERM || error == EBUSY || error == EROFS)
        ThrowSystemError(error);
}

void MoveFileReplacing(const std::string& source, const std::string& target) {
    CheckPathText(source);
    CheckPathText(target);
    // The usual case: one call that also replaces an old file or link at the target.
    if (::rename(source.c_str(), target.c_str()) == 0) return;

    // Step by step, so that the first step that fails names the failure.
    if (host_path::IsNonFolderEntry(target)) {
        CheckFilePath(target, true);
        MakeWritable(target);
        DeleteFile(target);
    }
    MoveFile(source, target);
}

}  // namespace patchrunner
