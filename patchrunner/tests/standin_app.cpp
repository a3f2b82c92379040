// Stands in for the application in the updater's tests. It holds the running-instance
// lock exactly as the README tells the application to, writes how it was started
// (process id, working folder, arguments, open descriptors) to $STANDIN_RECORD, and then
// lives for $STANDIN_LIFETIME_MS milliseconds, or until a signal ends it when that is -1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The application's side of the lock contract, kept apart from the updater's code so
// that the two are tested against each other.
std::string LockFilePath() {
    auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    };
    struct stat st {};
    std::string folder = env("XDG_RUNTIME_DIR");
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        folder = env("XDG_CACHE_HOME");
        if (folder.empty()) folder = env("HOME") + "/.cache";
    }
    return folder + "/Globals_corvaneA.lock";
}

std::string OpenDescriptors() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return "?";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == ::dirfd(dir)) continue;
        list += (list.empty() ? "" : ",") + name;
    }
    ::closedir(dir);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string descriptors = OpenDescriptors();  // before this program opens anything

    // Close-on-exec, so that nothing this program starts keeps the lock alive.
    const int lock = ::open(LockFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::perror("stand-in: lock");
        return 2;
    }

    const char* recordPath = std::getenv("STANDIN_RECORD");
    if (recordPath == nullptr) return 2;
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) return 2;
    const std::string partial = std::string(recordPath) + ".partial";
    {
        std::ofstream record(partial);
        record << "pid\t" << ::getpid() << "\ncwd\t" << folder << "\nfds\t" << descriptors << '\n';
        for (int i = 0; i < argc; ++i) record << "arg\t" << argv[i] << '\n';
    }
    // Renamed into place, so that a reader never sees half a record.
    if (std::rename(partial.c_str(), recordPath) != 0) return 2;

    const char* lifetime = std::getenv("STANDIN_LIFETIME_MS");
    const long milliseconds = lifetime != nullptr ? std::atol(lifetime) : 0;
    if (milliseconds < 0)
        for (;;) ::pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}
