#pragma once
// The client library opens its TCP connection itself and hands out no socket:
// here a connection is found as a socket of this process that a client call
// opened, so that the system can be told to drop it when the link goes silent,
// and so that a connection still being made can be cut.
#include <cstdint>
#include <vector>

namespace tabload {

/// The sockets this process has at one moment (on Windows, socket handles, which fit in an int).
class SocketSnapshot {
public:
    /// The process's sockets now.
    static SocketSnapshot Take();

    /// Each socket of the process now that `*this` did not hold: what was opened since.
    std::vector<int> OpenedSince() const;

private:
    std::vector<std::uint64_t> sockets_;  // the system's identity of each, sorted
};

/// Gives each TCP connection in `sockets` a limit of `seconds` on silence: while
/// idle it is probed, and when neither a probe nor sent data is acknowledged for
/// that long the system drops it, so the call waiting on it fails. A peer whose
/// system still acknowledges (a server that is busy, waits on a lock, or is
/// stopped) is never dropped. Other sockets are left alone. Gives how many were set.
int LimitSilence(const std::vector<int>& sockets, int seconds) noexcept;

/// Shuts down each TCP connection in `sockets`, from any thread: a call waiting
/// on one returns with an error at once. Other sockets are left alone.
void ShutDownConnections(const std::vector<int>& sockets) noexcept;

}  // namespace tabload
