// Windows: Winsock hands out no list of a process's sockets, so the process's handles
// are walked and each one Winsock takes for a socket counts. A socket's identity is
// its handle with its local address, as a handle value closed and given out again
// belongs to a new socket. Socket handles fit in 32 bits, as every kernel handle does.
// A connection is given keepalive probes and TCP_MAXRT.
#include "connection_sockets.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace tabload {

namespace {

// From ws2ipdef.h of the Windows SDK (Windows 10 1709 for the last two), which MinGW-w64 lacks.
constexpr int kTcpMaxRt = 5;
constexpr int kTcpKeepIdle = 3;
constexpr int kTcpKeepCount = 16;
constexpr int kTcpKeepInterval = 17;
// How many free handle values in a row end the walk.
constexpr ULONG_PTR kFreeRun = 1024;
// Past any handle of this tool's process, should the count never be reached.
constexpr ULONG_PTR kLastValue = ULONG_PTR{1} << 24;

// Winsock for this file's calls; the client library has its own start.
class WinsockUse {
public:
    WinsockUse() noexcept {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUse() {
        if (started_) WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    bool started() const noexcept { return started_; }

private:
    bool started_ = false;
};

SOCKET AsSocket(int socket) { return static_cast<SOCKET>(static_cast<unsigned int>(socket)); }

// The handle in the low 32 bits, a hash of the local address above them.
std::uint64_t Identity(SOCKET socket) {
    sockaddr_storage local{};
    int length = sizeof local;
    std::uint64_t address = 0;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&local);
        for (int i = 0; i < length; ++i) address = address * 131 + bytes[i];
    }
    return (address << 32) ^ static_cast<std::uint32_t>(socket);
}

// Calls `visit(socket)` for each handle of the process that is a socket.
template <typename Visit>
void ForEachSocket(Visit visit) {
    const WinsockUse winsock;
    if (!winsock.started()) return;
    DWORD handles = 0;
    // Wine gives 0: the run of free values alone ends the walk there.
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) handles = 0;
    DWORD seen = 0;
    ULONG_PTR last = 0;
    for (ULONG_PTR value = 4; value < kLastValue && (seen < handles || value - last <= kFreeRun * 4); value += 4) {
        DWORD flags = 0;
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (!GetHandleInformation(handle, &flags)) continue;
        ++seen;
        last = value;
        int type = 0;
        int length = sizeof type;
        const SOCKET socket = static_cast<SOCKET>(value);
        if (getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0) visit(socket);
    }
}

// A TCP socket over IPv4 or IPv6: what the client library speaks to a server over.
bool IsTcpConnection(SOCKET socket) {
    WSAPROTOCOL_INFOA info{};
    int length = sizeof info;
    if (getsockopt(socket, SOL_SOCKET, SO_PROTOCOL_INFOA, reinterpret_cast<char*>(&info), &length) != 0)
        return false;
    return (info.iAddressFamily == AF_INET || info.iAddressFamily == AF_INET6) && info.iSocketType == SOCK_STREAM &&
           info.iProtocol == IPPROTO_TCP;
}

bool SetOption(SOCKET socket, int level, int name, DWORD value) {
    return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// Idle and interval as on Linux. Without a probe count of its own (before Windows 10
// 1709) the system sends ten, so the interval is spread over them.
bool SetKeepAlive(SOCKET socket, int idle, int interval, int probes, int seconds) {
    if (!SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, TRUE)) return false;
    if (SetOption(socket, IPPROTO_TCP, kTcpKeepIdle, idle) && SetOption(socket, IPPROTO_TCP, kTcpKeepInterval, interval) &&
        SetOption(socket, IPPROTO_TCP, kTcpKeepCount, probes))
        return true;
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(idle) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(std::max(1, (seconds - idle) / 10)) * 1000;
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) == 0;
}

}  // namespace

SocketSnapshot SocketSnapshot::Take() {
    SocketSnapshot snapshot;
    ForEachSocket([&](SOCKET socket) { snapshot.sockets_.push_back(Identity(socket)); });
    std::sort(snapshot.sockets_.begin(), snapshot.sockets_.end());
    return snapshot;
}

std::vector<int> SocketSnapshot::OpenedSince() const {
    std::vector<int> opened;
    ForEachSocket([&](SOCKET socket) {
        if (!std::binary_search(sockets_.begin(), sockets_.end(), Identity(socket)))
            opened.push_back(static_cast<int>(socket));
    });
    return opened;
}

int LimitSilence(const std::vector<int>& sockets, int seconds) noexcept {
    if (seconds <= 0) return 0;
    const WinsockUse winsock;
    if (!winsock.started()) return 0;
    const int idle = std::max(1, seconds / 4);
    const int interval = std::max(1, seconds / 8);
    const int probes = std::clamp((seconds - idle + interval - 1) / interval, 1, 127);
    int set = 0;
    for (const int value : sockets) {
        const SOCKET socket = AsSocket(value);
        if (!IsTcpConnection(socket)) continue;
        // TCP_MAXRT bounds unacknowledged data to the limit; a system without it keeps its own.
        SetOption(socket, IPPROTO_TCP, kTcpMaxRt, static_cast<DWORD>(seconds));
        if (SetKeepAlive(socket, idle, interval, probes, seconds)) ++set;
    }
    return set;
}

void ShutDownConnections(const std::vector<int>& sockets) noexcept {
    const WinsockUse winsock;
    if (!winsock.started()) return;
    // A receive already waiting is not woken by the shutdown alone: its I/O is cancelled.
    for (const int value : sockets) {
        const SOCKET socket = AsSocket(value);
        if (!IsTcpConnection(socket)) continue;
        shutdown(socket, SD_BOTH);
        CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    }
}

}  // namespace tabload
