#include "entry_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "errors.h"
#include "host_path.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

void CopyLink(int sourceFd, const std::string& name, const struct stat& st, int targetFd, const std::string& copyName,
              const std::string& sourcePath) {
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : host_path::kMaxPath);
    const ssize_t length = ::readlinkat(sourceFd, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) RaiseSystemError(errno, sourcePath);
    const std::string destination(buffer.data(), static_cast<std::size_t>(length));
    if (::symlinkat(destination.c_str(), targetFd, copyName.c_str()) != 0) RaiseSystemError(errno, sourcePath);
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
            RaiseSystemError(errno, sourcePath);
        }
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                RaiseSystemError(errno, sourcePath);
            }
            done += put;
        }
    }
}

void CopyRegularFile(int sourceFd, const std::string& name, const struct stat& st, int targetFd,
                     const std::string& copyName, const std::string& sourcePath) {
    UniqueFd in(::openat(sourceFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in) RaiseSystemError(errno, sourcePath);
    UniqueFd out(::openat(targetFd, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) RaiseSystemError(errno, sourcePath);
    try {
        CopyData(in.Get(), out.Get(), sourcePath);
        // Owner first: changing it clears set-id bits, which the mode then restores.
        [[maybe_unused]] const int ignored = ::fchown(out.Get(), st.st_uid, st.st_gid);
        if (::fchmod(out.Get(), st.st_mode & 07777) != 0) RaiseSystemError(errno, sourcePath);
        const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
        if (::futimens(out.Get(), times.data()) != 0) RaiseSystemError(errno, sourcePath);
        // Complete on disk before it may take the old file's place.
        if (::fsync(out.Get()) != 0 || out.Close() != 0) RaiseSystemError(errno, sourcePath);
    } catch (...) {
        out.Reset();
        ::unlinkat(targetFd, copyName.c_str(), 0);
        throw;
    }
}

}  // namespace

void CopyEntryAt(int sourceFd, const std::string& name, int targetFd, const std::string& copyName,
                 const std::string& sourcePath) {
    struct stat st {};
    if (::fstatat(sourceFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseSystemError(errno, sourcePath);
    if (S_ISLNK(st.st_mode))
        CopyLink(sourceFd, name, st, targetFd, copyName, sourcePath);
    else if (S_ISREG(st.st_mode))
        CopyRegularFile(sourceFd, name, st, targetFd, copyName, sourcePath);
    else
        RaiseSystemError(ENOTSUP, sourcePath);
}

}  // namespace patchrunner
