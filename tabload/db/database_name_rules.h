#pragma once
// How this platform's client library reads a database name where the platforms
// differ: local paths, a network form of its own, absolute paths, the machine's names.
#include <optional>
#include <string>
#include <string_view>

namespace tabload {

/// A server and a path on it, as a database name gives them.
struct HostAndPath {
    std::string host;
    std::string path;
};

/// Whether `name`, holding a colon at `colon` (not the first byte), is still a local
/// path rather than "host:path" or "host/port:path".
bool IsLocalPathWithColon(std::string_view name, std::size_t colon);

/// The platform's own network form (Windows: \\server\path, over named pipes), if `name` is one.
std::optional<HostAndPath> OwnNetworkForm(std::string_view name);

/// Whether `path` is absolute as a server on this machine reads it.
bool IsAbsoluteServerPath(std::string_view path);

/// Whether `host` is this machine by its own name (any letter case); loopback names are not asked.
bool IsOwnMachineName(std::string_view host);

}  // namespace tabload
