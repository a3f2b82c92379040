#include "engine_lock_folder.h"

#include <firebird/Interface.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "ascii.h"
#include "errors.h"

namespace tabload {

namespace {

// Firebird 3's lock folder on Linux unless FIREBIRD_LOCK names another.
constexpr const char* kDefaultLockFolder = "/tmp/firebird";
// Where the system's Firebird 3 (Debian's packages) reads its configuration.
constexpr const char* kSystemConfiguration = "/etc/firebird/3.0/firebird.conf";

enum class Sharing { Exclusive, Shared, Unknown };

std::string_view Trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Only Super opens each database file exclusively (a write lock on the whole
// file); the other modes share the file and leave the rest to the lock folder.
Sharing SharingOf(std::string_view serverMode) {
    std::string mode(Trimmed(serverMode));
    if (mode.size() >= 2 && mode.front() == '"' && mode.back() == '"') mode = mode.substr(1, mode.size() - 2);
    mode = AsciiLower(mode);
    if (mode.empty() || mode == "super" || mode == "threadeddedicated") return Sharing::Exclusive;
    if (mode == "superclassic" || mode == "threadedshared" || mode == "classic" || mode == "multiprocess")
        return Sharing::Shared;
    return Sharing::Unknown;
}

// ServerMode as the configuration file says it, before the library is loaded:
// the first line that sets it counts, as for the engine. The files it includes
// are not read here; the loaded library has the last word (CheckEngineLockFolder).
Sharing ConfiguredSharing(const std::string& libraryName) {
    const char* root = std::getenv("FIREBIRD");
    // A library named by its path may be another installation's, reading its own configuration.
    if ((!root || !*root) && libraryName.find('/') != std::string::npos) return Sharing::Unknown;
    const std::string path = root && *root ? std::string(root) + "/firebird.conf" : kSystemConfiguration;
    if (::access(path.c_str(), F_OK) != 0) return errno == ENOENT ? Sharing::Exclusive : Sharing::Unknown;  // the defaults
    std::ifstream in(path);
    if (!in) return Sharing::Unknown;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trimmed(std::string_view(line).substr(0, line.find('#')));
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && EqualIgnoringAsciiCase(Trimmed(text.substr(0, equals)), "ServerMode"))
            return SharingOf(text.substr(equals + 1));
    }
    return in.eof() ? Sharing::Exclusive : Sharing::Unknown;
}

bool Usable(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno == ENOENT && ::access(folder.substr(0, folder.rfind('/') + 1).c_str(), W_OK | X_OK) == 0;
    if (!S_ISDIR(info.st_mode) || ::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return false;
    // The engine opens its init file first; the folder alone may be open to all.
    const std::string init = folder + "/fb_init";
    return ::access(init.c_str(), F_OK) != 0 || ::access(init.c_str(), R_OK | W_OK) == 0;
}

// A folder of this user's alone: made if missing, never followed through a link.
bool OwnFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 022) == 0;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// $XDG_RUNTIME_DIR/firebird, else firebird below the user's cache folder.
std::optional<std::string> OwnLockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat info {};
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            OwnFolder(std::string(runtime) + "/firebird"))
            return std::string(runtime) + "/firebird";
    }
    std::string cache;
    if (const char* configured = std::getenv("XDG_CACHE_HOME"); configured && *configured == '/')
        cache = configured;
    else if (const std::string home = HomeFolder(); home.starts_with('/'))
        cache = home + "/.cache";
    if (cache.empty()) return std::nullopt;
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!OwnFolder(cache + "/firebird")) return std::nullopt;
    return cache + "/firebird";
}

// What the loaded library's own configuration says, includes and all.
std::optional<std::string> LoadedServerMode(const SharedLibrary& library) {
    using MasterFunction = Firebird::IMaster* (*)();
    const auto master = reinterpret_cast<MasterFunction>(library.Find("fb_get_master_interface"));
    if (!master) return std::nullopt;
    Firebird::IConfigManager* manager = master()->getConfigManager();
    Firebird::IFirebirdConf* configuration = manager ? manager->getFirebirdConf() : nullptr;
    if (!configuration) return std::nullopt;
    const char* value = configuration->asString(configuration->getKey("ServerMode"));
    std::string mode = value ? value : "";
    configuration->release();
    return mode;
}

}  // namespace

std::optional<std::string> PrepareEngineLockFolder(const std::string& libraryName) {
    static const std::optional<std::string> chosen = [&libraryName]() -> std::optional<std::string> {
        if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set) return std::nullopt;  // the user's choice
        if (Usable(kDefaultLockFolder)) return std::nullopt;
        // Shared files and a lock folder of our own: two engines could write one file at once.
        if (ConfiguredSharing(libraryName) != Sharing::Exclusive) return std::nullopt;
        std::optional<std::string> folder = OwnLockFolder();
        if (folder && ::setenv("FIREBIRD_LOCK", folder->c_str(), 1) != 0) return std::nullopt;
        return folder;
    }();
    return chosen;
}

void CheckEngineLockFolder(const SharedLibrary& library, const std::string& libraryName) {
    const std::optional<std::string> chosen = PrepareEngineLockFolder(libraryName);
    if (!chosen) return;
    const std::optional<std::string> mode = LoadedServerMode(library);
    if (mode && SharingOf(*mode) == Sharing::Exclusive) return;
    throw EClientLibraryError(
        "The database client library " + libraryName + " lets its embedded engine share database files (ServerMode = " +
        (mode ? *mode : std::string("unknown")) + "), and this user cannot use the engine's lock folder " +
        kDefaultLockFolder + "; with a lock folder of its own (" + *chosen +
        ") two engines could change one database file at once. Set FIREBIRD_LOCK to the lock folder every engine "
        "on this machine uses, or ask for access to " + kDefaultLockFolder + ".");
}

}  // namespace tabload
