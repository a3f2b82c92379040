#include "program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tabload::test {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramOutput RunProgram(const std::filesystem::path& folder, const ProgramRun& run) {
    std::vector<std::string> args = run.args;
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : run.env) env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = (folder / "stdout.txt").string();
    const std::string errPath = (folder / "stderr.txt").string();
    int pipeEnds[2] = {-1, -1};
    if (run.closedErrorPipe) {
        if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
        ::close(pipeEnds[0]);
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + args.at(0));
    if (pid == 0) {
        // Only calls that are safe after fork until exec.
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        const int err = run.closedErrorPipe ? pipeEnds[1] : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        const rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Limits count what the program itself opens, not what this process left open.
        if (!run.limits.empty())
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        for (const auto& [resource, value] : run.limits) {
            const rlimit further{value, value};
            ::setrlimit(resource, &further);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (run.closedErrorPipe) ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), FileText(outPath),
            run.closedErrorPipe ? std::string() : FileText(errPath)};
}

}  // namespace tabload::test
