// Times the updater's move (MoveDirectoryFiles with its journal, backups kept until the
// end) on an update tree of 10,000 files in 1,000 folders against a baseline measured in
// the same run: a plain walk that creates the same folders and renames the same files,
// one rename per file. Twice: into a fresh folder, and over an old version of every file
// (where the baseline's rename simply replaces it). Prints the times and their ratios.
// Usage: patchrunner_move_bench [folder for the trees, default: the system temp folder]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "move_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 9;  // 100 + 100 * 9 = 1,000 folders
constexpr int kFilesPerFolder = 10;  // 10,000 files
constexpr int kRounds = 9;
constexpr double kTarget = 1.5;

void Fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

void FillFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0) Fail("mkdir " + folder);
    static const std::string content(64, 'u');
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string file = folder + "/file" + std::to_string(i) + ".dat";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            Fail("write " + file);
        ::close(fd);
    }
}

void BuildTree(const std::string& root) {
    if (::mkdir(root.c_str(), 0755) != 0) Fail("mkdir " + root);
    for (int top = 0; top < kTopFolders; ++top) {
        const std::string folder = root + "/module" + std::to_string(top);
        FillFolder(folder);
        for (int sub = 0; sub < kSubfoldersEach; ++sub) FillFolder(folder + "/part" + std::to_string(sub));
    }
}

// The baseline: one listing per folder, the folder created at the destination, one
// rename per file, replacing what is there.
void RenameWalk(const std::string& source, const std::string& destination) {
    ::mkdir(destination.c_str(), 0755);
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr) Fail("opendir " + source);
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) {
            folders.push_back(name);
        } else if (::rename((source + '/' + name).c_str(), (destination + '/' + name).c_str()) != 0) {
            Fail("rename " + name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : folders) RenameWalk(source + '/' + name, destination + '/' + name);
}

double TimeOnFreshTree(const fs::path& work, bool overOldVersion,
                       const std::function<void(const std::string&, const std::string&)>& move) {
    const std::string source = (work / "Update").string();
    const std::string destination = (work / "app").string();
    fs::remove_all(work / "Update");
    fs::remove_all(work / "app");
    BuildTree(source);
    // The application folder is there, as for every run of the updater; a journal records
    // its identity.
    if (overOldVersion)
        BuildTree(destination);
    else
        fs::create_directories(destination);
    ::sync();
    const auto start = Clock::now();
    move(source, destination);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!fs::exists(work / "app/module99/part8/file9.dat")) Fail("tree not moved");
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double baseline;
    double move;
};

Figures Measure(const fs::path& work, bool overOldVersion) {
    std::vector<double> baseline, measured;
    const std::string journal = (work / "journal").string();
    for (int round = 0; round < kRounds; ++round) {
        // Alternating which goes first evens out what the file system has cached.
        const auto timeBaseline = [&] { baseline.push_back(TimeOnFreshTree(work, overOldVersion, RenameWalk)); };
        const auto timeMove = [&] {
            measured.push_back(
                TimeOnFreshTree(work, overOldVersion, [&](const std::string& source, const std::string& destination) {
                    patchrunner::MoveDirectoryFiles(source, "*.*", destination, true, {.journalPath = journal});
                }));
        };
        if (round % 2 == 0) {
            timeBaseline();
            timeMove();
        } else {
            timeMove();
            timeBaseline();
        }
    }
    return {Median(baseline), Median(measured)};
}

void Print(const char* what, const Figures& figures) {
    const double ratio = figures.move / figures.baseline;
    std::printf("%s\n", what);
    std::printf("  baseline (rename walk):  %8.2f ms\n", figures.baseline * 1000);
    std::printf("  MoveDirectoryFiles:      %8.2f ms\n", figures.move * 1000);
    std::printf("  ratio: %.2fx (target within %.1fx: %s)\n", ratio, kTarget, ratio <= kTarget ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "patchrunner-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    const fs::path work = pattern;

    const Figures fresh = Measure(work, false);
    const Figures over = Measure(work, true);
    fs::remove_all(work);

    std::printf("tree: %d files in %d folders, %d rounds, medians\n", kTopFolders * (1 + kSubfoldersEach) * kFilesPerFolder,
                kTopFolders * (1 + kSubfoldersEach), kRounds);
    Print("into a fresh folder:", fresh);
    Print("over an old version of every file (backups made, then deleted):", over);
    return 0;
}
