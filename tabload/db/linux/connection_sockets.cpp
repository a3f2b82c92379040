// Linux: the process's sockets are read from /proc/self/fd; a TCP connection is
// given keepalive probes and TCP_USER_TIMEOUT.
#include "connection_sockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tabload {

namespace {

// Calls `visit(fd, inode)` for each socket the process has open.
template <typename Visit>
void ForEachSocket(Visit visit) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc/self/fd"), ::closedir);
    if (!folder) return;
    const int own = ::dirfd(folder.get());
    while (const dirent* entry = ::readdir(folder.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode))
            visit(static_cast<int>(fd), static_cast<std::uint64_t>(info.st_ino));
    }
}

// A connected TCP socket over IPv4 or IPv6: what the client library speaks to a server over.
bool IsTcpConnection(int fd) {
    int domain = 0, type = 0, protocol = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || (domain != AF_INET && domain != AF_INET6))
        return false;
    length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

bool SetOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

SocketSnapshot SocketSnapshot::Take() {
    SocketSnapshot snapshot;
    ForEachSocket([&](int, std::uint64_t inode) { snapshot.sockets_.push_back(inode); });
    std::sort(snapshot.sockets_.begin(), snapshot.sockets_.end());
    return snapshot;
}

std::vector<int> SocketSnapshot::OpenedSince() const {
    // By the socket's inode, not its number: a number closed and given out again is a new socket.
    std::vector<int> opened;
    ForEachSocket([&](int fd, std::uint64_t inode) {
        if (!std::binary_search(sockets_.begin(), sockets_.end(), inode)) opened.push_back(fd);
    });
    return opened;
}

int LimitSilence(const std::vector<int>& sockets, int seconds) noexcept {
    if (seconds <= 0) return 0;
    // Idle for a quarter of the limit, then a probe every eighth: the sixth
    // unanswered probe ends it. TCP_USER_TIMEOUT bounds unacknowledged data
    // (and, with keepalive on, unanswered probes) to the limit itself.
    const int idle = std::max(1, seconds / 4);
    const int interval = std::max(1, seconds / 8);
    const int probes = std::clamp((seconds - idle + interval - 1) / interval, 1, 127);
    int set = 0;
    for (const int fd : sockets) {
        if (!IsTcpConnection(fd)) continue;
        if (SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle) &&
            SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval) && SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, probes) &&
            SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, seconds * 1000))
            ++set;
    }
    return set;
}

void ShutDownConnections(const std::vector<int>& sockets) noexcept {
    for (const int fd : sockets)
        if (IsTcpConnection(fd)) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace tabload
