#pragma once
// A Firebird server of a test's own, for what must never be done to the shared
// one: stopping it, or running it with settings of its own. Started as the user
// firebird; needs root. Also the small helpers such tests share.
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_database.h"

namespace tabload::test {

/// Why a test cannot make what it needs here; the test is skipped with it.
class NotHere : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// For the shell: in single quotes.
std::string Quoted(const std::string& text);
/// For SQL: in single quotes, inner ones doubled.
std::string SqlString(const std::string& text);
/// Runs a shell command, its output kept; false when it fails.
bool Shell(const std::string& command, std::string* output = nullptr);
/// Runs an isql script with the environment `env` (NAME=value words) in front; the
/// script may hold the password, so it goes through a file only its owner reads.
void RunIsql(const std::filesystem::path& folder, const std::string& env, const std::string& script);

/// A Firebird server of its own on address:port, run as the user firebird, with
/// its own configuration (`settings`: further firebird.conf lines), lock folder
/// and security database (a second server cannot open the shared one: each keeps
/// its databases to itself), SYSDBA with the tests' password. Ended and removed
/// with everything in it at its end. NotHere when it cannot be started here.
class PrivateServer {
public:
    explicit PrivateServer(const std::string& address, const std::string& settings = {});
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    /// What --server names it by.
    std::string Server() const { return address_ + "/" + std::to_string(port_); }
    /// A database file of its own folder, as this server sees it.
    std::string DatabasePath(const std::string& name) const { return (root_.path() / "db" / name).string(); }
    void Stop() const;
    void Resume() const;

private:
    // Killed, stopped or not, also when the constructor fails after starting it:
    // its databases go with it, and a clean shutdown waits on the attachments
    // the tests left dead.
    struct Process {
        pid_t pid = -1;
        ~Process();
    };

    std::string address_;
    TempFolder root_;
    int port_ = 0;
    Process process_;  // after root_: the server ends before its folder goes
};

}  // namespace tabload::test
