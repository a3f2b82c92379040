#include "app_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

bool NamesFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeFolder(const EnvironmentLookup& environment) {
    if (auto home = environment("HOME")) return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_dir;
    return {};
}

}  // namespace

std::string LockFileName(std::string_view instanceName) {
    std::string name(instanceName);
    for (char& c : name)
        if (c == '\\' || c == '/') c = '_';
    return name + ".lock";
}

std::string LockFilePath(const EnvironmentLookup& environment) {
    std::string folder;
    if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && NamesFolder(*runtime))
        folder = *runtime;
    else if (auto cache = environment("XDG_CACHE_HOME"))
        folder = *cache;
    else
        folder = HomeFolder(environment) + "/.cache";
    if (!folder.ends_with('/')) folder += '/';
    return folder + LockFileName(kRunningInstanceName);
}

namespace {

Probe Undecided(std::string reason, const std::string& lockFilePath) {
    return {ProbeResult::Unknown, std::move(reason), lockFilePath};
}

}  // namespace

Probe ProbeApplication(const std::string& lockFilePath) {
    // O_NONBLOCK: a fifo put in the file's place must not stall the look.
    const UniqueFd fd(::open(lockFilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (error == ENOENT) return {ProbeResult::Ended, {}, {}};
        return Undecided(error == ELOOP ? "the lock file is a link" : SystemText(error), lockFilePath);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return Undecided(SystemText(errno), lockFilePath);
    if (!S_ISREG(st.st_mode)) return Undecided("the lock file is not a regular file", lockFilePath);
    // Another user's file may be another user's application: its lock says nothing of ours.
    if (st.st_uid != ::geteuid()) return Undecided("the lock file belongs to another user", lockFilePath);
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) return {ProbeResult::Ended, {}, {}};  // closing releases it
    if (errno == EWOULDBLOCK) return {ProbeResult::Running, {}, {}};
    return Undecided(SystemText(errno), lockFilePath);
}

}  // namespace patchrunner
