#pragma once
// Runs tabload-cli.exe as the Linux CLI tests run tabload-cli: a process of its
// own with the arguments given, its environment on top of this one's, standard
// input from NUL and standard output and error kept in files of a folder.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tabload::windows::test {

struct CliRun {
    std::vector<std::string> args;            ///< after the program; UTF-8, as the test writes them
    std::map<std::string, std::string> env;   ///< set over this process's environment; UTF-8
};

struct CliOutput {
    unsigned long exitCode = 0;
    std::string out;
    std::string err;  ///< as the program wrote it, line ends and all
};

/// tabload-cli.exe beside this program.
std::filesystem::path CliBesideProgram();

/// Runs `program` (by default tabload-cli.exe) and waits for it, at most two minutes.
CliOutput RunCli(const std::filesystem::path& folder, const CliRun& run,
                 const std::filesystem::path& program = CliBesideProgram());

/// A run under way: started by StartCli, waited for by Wait.
class StartedCli {
public:
    StartedCli(void* process, std::filesystem::path folder);
    ~StartedCli();
    StartedCli(const StartedCli&) = delete;
    StartedCli& operator=(const StartedCli&) = delete;
    /// The process, for reading what it holds.
    void* process() const noexcept { return process_; }
    /// Waits for the end, at most two minutes, and gives what it wrote.
    CliOutput Wait();

private:
    void* process_;
    std::filesystem::path folder_;
    bool waited_ = false;
};

/// Starts tabload-cli.exe as RunCli runs it, without waiting.
std::unique_ptr<StartedCli> StartCli(const std::filesystem::path& folder, const CliRun& run);

std::string FileText(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

/// A folder of its own below the system's temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }
    /// A path in the folder as the program gets it.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace tabload::windows::test
