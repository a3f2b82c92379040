#pragma once
// What the end-to-end tests of patchrunner.exe need around it: real files with their
// attributes, snapshots of whole trees, links, and the processes of a run.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_handle.h"

namespace patchrunner::windows::test {

namespace fs = std::filesystem;

/// Creates `file` (and its folders) with `content`, then sets `attributes` unless 0.
void WriteFile(const fs::path& file, std::string_view content, DWORD attributes = 0);
std::string ReadFile(const fs::path& file);

/// One line per entry below `root`, sorted: "name\" for a folder, "name = content" for a
/// file (long or binary content as its size and hash), "name -> link" for a reparse
/// point, which is never followed; [R], [H], [S] mark the attributes. Top-level names in
/// `skipped` are left out.
using Snapshot = std::vector<std::string>;
Snapshot TakeSnapshot(const fs::path& root, const std::vector<std::wstring>& skipped = {});

/// Removes `root` and everything below it whatever the attributes; reparse points are
/// removed themselves, never walked into.
void RemoveTree(const fs::path& root);

enum class LinkKind { FileSymlink, FolderSymlink, Junction };

/// Makes `link` point at `target`: a reparse point of the kind's type (folder or file) to
/// Windows calls, or why none could be made. Under Wine, whose CreateSymbolicLinkW makes
/// nothing and which makes no junctions, a symbolic link is the host's own, which Wine
/// shows as a reparse point only when it leads to a folder.
std::optional<std::string> MakeLink(LinkKind kind, const fs::path& link, const fs::path& target);

/// Why Windows calls here do not rename and remove a link to a folder as itself, if they
/// do not: Wine 8 renames and removes the folder a host link leads to instead.
std::optional<std::string> WhyLinksAreNotChangedAsThemselves();

/// Makes the file `name` in `folder` through the host, with names Windows calls would not
/// make (a trailing dot or blank, a colon, one differing from another only in case), or
/// gives why it could not.
std::optional<std::string> MakeHostFile(const fs::path& folder, const std::string& name, const std::string& content);

/// A process started by the test; ended and waited for when it goes out of scope.
class OwnProcess {
public:
    OwnProcess() = default;
    explicit OwnProcess(UniqueHandle process) : process_(std::move(process)) {}
    OwnProcess(OwnProcess&&) noexcept = default;
    OwnProcess& operator=(OwnProcess&& other) noexcept {
        End();
        process_ = std::move(other.process_);
        return *this;
    }
    ~OwnProcess() { End(); }

    void End();
    HANDLE Get() const noexcept { return process_.Get(); }

private:
    UniqueHandle process_;
};

/// Starts `executable` with `arguments` (each quoted), no handles inherited.
OwnProcess StartProgram(const fs::path& executable, const std::vector<std::wstring>& arguments);

/// A run of patchrunner.exe, its standard error read through a pipe.
class UpdaterRun {
public:
    /// `environment` ("NAME=value") is added to this process's environment, from which
    /// every variable of the updater's own ("PATCHRUNNER_...") is left out.
    UpdaterRun(const fs::path& updater, const std::vector<std::wstring>& arguments,
               const std::vector<std::wstring>& environment);

    /// The exit code, once it has ended within `timeout`.
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
    /// What it wrote to standard error so far.
    const std::string& Stderr();

private:
    void Drain();

    UniqueHandle stderrRead_;
    OwnProcess process_;
    std::string stderr_;
};

}  // namespace patchrunner::windows::test
