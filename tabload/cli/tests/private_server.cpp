#include "private_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "program_run.h"
#include "unique_fd.h"

namespace tabload::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kServerProgram = "/usr/sbin/firebird";

// A port on `address` that nobody listens on now.
sockaddr_in Address(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

int FreePort(const std::string& address) {
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where = Address(address, 0);
    socklen_t length = sizeof where;
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
        throw std::runtime_error("no free port on " + address);
    return ntohs(where.sin_port);
}

bool Accepts(const std::string& address, int port) {
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in where = Address(address, port);
    return ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

void ChangeOwner(const fs::path& root, uid_t user, gid_t group) {
    if (::chown(root.c_str(), user, group) != 0) throw std::runtime_error("cannot hand over " + root.string());
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), user, group) != 0)
            throw std::runtime_error("cannot hand over " + entry.path().string());
}

}  // namespace

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string SqlString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

bool Shell(const std::string& command, std::string* output) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe.release());
    if (output) *output = text;
    return status == 0;
}

void RunIsql(const fs::path& folder, const std::string& env, const std::string& script) {
    const fs::path path = folder / "script.sql";
    {
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!file || ::write(file.Get(), script.data(), script.size()) != static_cast<ssize_t>(script.size()))
            throw std::runtime_error("cannot write " + path.string());
    }
    std::string output;
    const bool ran = Shell(env + " isql-fb -q -b -i " + Quoted(path.string()), &output);
    fs::remove(path);
    if (!ran || output.find("Statement failed") != std::string::npos) throw std::runtime_error("isql: " + output);
}

PrivateServer::PrivateServer(const std::string& address, const std::string& settings) : address_(address) {
    const auto password = SysdbaPassword();
    if (!password) throw std::logic_error("no SYSDBA password for the server");
    if (::geteuid() != 0) throw NotHere("a server of the test's own is started as the user firebird: needs root");
    const passwd* firebird = ::getpwnam("firebird");
    if (!firebird) throw NotHere("no user firebird");
    if (::access(kServerProgram, X_OK) != 0) throw NotHere(std::string("no server program ") + kServerProgram);
    const uid_t user = firebird->pw_uid;
    const gid_t group = firebird->pw_gid;

    port_ = FreePort(address_);
    const fs::path root = root_.path();
    fs::create_directory(root / "lock");
    fs::create_directory(root / "db");
    std::ofstream(root / "firebird.conf") << "RemoteServicePort = " << port_ << "\nRemoteBindAddress = " << address_
                                          << "\nSecurityDatabase = " << (root / "security.fdb").string() << "\n"
                                          << settings << "\n";
    const std::string env = "FIREBIRD=" + Quoted(root.string()) + " FIREBIRD_LOCK=" + Quoted((root / "lock").string());
    // Embedded, so the security database is its own: the user is made in it.
    RunIsql(root, env + " ISC_USER=SYSDBA",
            "create database " + SqlString((root / "security.fdb").string()) +
                ";\ncommit;\ncreate user SYSDBA password " + SqlString(*password) + ";\ncommit;\n");
    ChangeOwner(root, user, group);

    std::vector<std::string> envText{"FIREBIRD=" + root.string(), "FIREBIRD_LOCK=" + (root / "lock").string(),
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string output = (root / "server-output.txt").string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start the server");
    if (pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(126);
        char* const argv[] = {const_cast<char*>(kServerProgram), nullptr};
        ::execve(kServerProgram, argv, envp.data());
        ::_exit(127);
    }
    process_.pid = pid;
    const auto until = Clock::now() + 15s;
    while (!Accepts(address_, port_)) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            process_.pid = -1;
            throw std::runtime_error("the server ended at its start: " + FileText(output));
        }
        if (Clock::now() > until) throw std::runtime_error("the server did not start: " + FileText(output));
        std::this_thread::sleep_for(50ms);
    }
}


void PrivateServer::Stop() const { ::kill(process_.pid, SIGSTOP); }
void PrivateServer::Resume() const { ::kill(process_.pid, SIGCONT); }

PrivateServer::Process::~Process() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace tabload::test
