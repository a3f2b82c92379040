#pragma once
// Runs a program the way the CLI tests need it: its own environment on top of
// this process's, standard input from /dev/null, standard output and error kept
// in files of a folder, and optionally a closed error pipe or a file-size limit.
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tabload::test {

struct ProgramRun {
    std::vector<std::string> args;            ///< the program first
    std::map<std::string, std::string> env;   ///< set over this process's environment
    bool closedErrorPipe = false;             ///< standard error a pipe nobody reads
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::vector<std::pair<int, rlim_t>> limits = {};  ///< further resource limits (RLIMIT_NOFILE, RLIMIT_AS)
};

struct ProgramOutput {
    int exitCode = -1;  ///< the negative signal number when a signal ended it
    std::string out;
    std::string err;    ///< empty when the error pipe was closed
};

/// Standard output and error go to stdout.txt and stderr.txt in `folder`.
ProgramOutput RunProgram(const std::filesystem::path& folder, const ProgramRun& run);

std::string FileText(const std::filesystem::path& path);

}  // namespace tabload::test
