#pragma once
// A fresh folder below the Windows temp folder, removed with everything in it at the end.
#include <filesystem>

namespace patchrunner::windows::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

/// The folder of the running test program, where the stand-in lies.
std::filesystem::path ProgramFolder();

}  // namespace patchrunner::windows::test
