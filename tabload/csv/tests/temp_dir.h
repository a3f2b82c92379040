/*
 * Gives a test a directory that lives as long as one object: the constructor creates it, Write
 * puts files in it and the destructor deletes the tree. Failures to create or write throw, while
 * failures to clean up are ignored.
 */
#pragma once
// A fresh folder under the system temp folder, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tabload::test {

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X's in place with a unique suffix, so it needs a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tabload_csv_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken permissions away from the folder; without them remove_all could
        // not list or delete its entries.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    /// Writes `bytes` exactly as given and returns the file's path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Catches a failed open as well, as writing to an unopened stream leaves it failed.
        if (!out) throw std::runtime_error("cannot write " + file.string());
        return file.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace tabload::test
