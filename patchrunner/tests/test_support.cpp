#include "test_support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace patchrunner::test {

TempDir::TempDir(const fs::path& parent) {
    std::string pattern = (parent / "patchrunner-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Folders made read-only by a test must be opened up before their entries can go.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    fs::remove_all(path_, error);
}

void WriteFile(const fs::path& path, std::string_view content, mode_t mode) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path.string());
        out << content;
    }
    fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> TreeListing(const fs::path& root) {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            name += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            name += '/';
        entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> TreeSnapshot(const fs::path& root, const std::vector<std::string>& skip) {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        std::string entry = name + " mode " + std::to_string(ModeOf(it->path()));
        if (it->is_symlink())
            entry += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entry += " folder";
        else
            entry += " = " + ReadFile(it->path());
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::optional<std::string> MountFuse(const fs::path& backing, const fs::path& at) {
    if (!fs::exists("/dev/fuse")) return "no /dev/fuse here";
    if (std::system("command -v bindfs >/dev/null") != 0) return "bindfs is not installed";
    const std::string command = "bindfs --no-allow-other '" + backing.string() + "' '" + at.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "bindfs cannot mount here";
    return std::nullopt;
}

void UnmountFuse(const fs::path& at) {
    const std::string command = "fusermount -uz '" + at.string() + "' 2>/dev/null || umount -l '" + at.string() + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
}

std::optional<std::string> SetInodeFlags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path.string() + ": " + std::strerror(errno);
    int current = 0;
    std::optional<std::string> failure;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &current) != 0) {
        failure = std::string("this file system keeps no inode flags: ") + std::strerror(errno);
    } else {
        current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &current) != 0)
            failure = std::string("cannot set inode flags: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    return st.st_mode & 07777;
}

}  // namespace patchrunner::test
