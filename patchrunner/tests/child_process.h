#pragma once
// Real child processes for the end-to-end tests.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace patchrunner::test {

struct SpawnOptions {
    std::vector<std::string> argv;         ///< argv[0] is the program
    std::vector<std::string> environment;  ///< "NAME=value", the whole environment
    std::filesystem::path workingFolder;   ///< empty: the test's own
    std::filesystem::path stderrFile;      ///< empty: the test's own
    int inheritedFd = -1;                  ///< passed on as descriptor 9, without close-on-exec
    std::optional<uid_t> user;             ///< run as this user id, same number as group id (needs root)
};

/// A child that is killed and reaped when the object goes, unless it ended before.
class ChildProcess {
public:
    static ChildProcess Spawn(const SpawnOptions& options);
    /// Takes over a process that is already this process's child (an adopted one).
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    pid_t Pid() const { return pid_; }

    /// The exit code, or 128 + the signal, when the child ends within `timeout`.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    bool Running();
    void Kill(int signal);

private:
    pid_t pid_;
    std::optional<int> status_;
};

/// Makes this process adopt what its children leave running, so that a test sees and
/// reaps whatever a child started.
void BecomeSubreaper();

/// True while this process has a child, running or ended but not reaped.
bool HasChildren();

/// Runs `body` in a forked child that ends with 0 when it returns and 1 when it
/// throws; gives the exit code, or 128 + the signal that ended it.
int RunForked(const std::function<void()>& body);

/// Environment of this process without the named variables.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names);

}  // namespace patchrunner::test
