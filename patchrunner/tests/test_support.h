#pragma once
// Real folders for the updater's tests: a temporary folder and helpers to build and
// read trees in it.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patchrunner::test {

namespace fs = std::filesystem;

/// A fresh folder below the system's temp folder (or below `parent`), removed with
/// everything in it, whatever the modes inside.
class TempDir {
public:
    explicit TempDir(const fs::path& parent = fs::temp_directory_path());
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const fs::path& Path() const { return path_; }
    fs::path operator/(const fs::path& relative) const { return path_ / relative; }

private:
    fs::path path_;
};

/// Writes a file, creating its folders, and gives it `mode`.
void WriteFile(const fs::path& path, std::string_view content, mode_t mode = 0644);
std::string ReadFile(const fs::path& path);

/// Every entry below `root`, relative and sorted: folders end with "/", links read
/// "name -> target"; links are not followed.
std::vector<std::string> TreeListing(const fs::path& root);

/// Every entry below `root` with its kind, mode and content (a link's target), sorted, so
/// that two trees compare byte for byte; entries named in `skip` (relative) are left out
/// with everything below them. Links are not followed.
std::vector<std::string> TreeSnapshot(const fs::path& root, const std::vector<std::string>& skip = {});

/// Mounts `backing` at `at` through FUSE (bindfs), a file system that refuses the flags
/// of renameat2. Gives why it cannot, when it cannot.
std::optional<std::string> MountFuse(const fs::path& backing, const fs::path& at);
/// Undoes MountFuse, lazily.
void UnmountFuse(const fs::path& at);

/// Sets the append-only and immutable flags of a file or folder to `flags` (FS_APPEND_FL,
/// FS_IMMUTABLE_FL or neither), which bind root too, or gives why it cannot (not root, a
/// file system without them).
std::optional<std::string> SetInodeFlags(const fs::path& path, int flags);

/// Permission bits of an entry, the link itself for a link.
mode_t ModeOf(const fs::path& path);

}  // namespace patchrunner::test
