#include "database_location.h"

#include <string_view>

#include "ascii.h"
#include "database_name_rules.h"

namespace tabload {

bool OpensEmbedded(const ConnectionSettings& settings) {
    if (!settings.server.empty()) return false;
    const std::string_view name = settings.database;
    if (name.find("://") != std::string_view::npos) return false;  // inet://, xnet://
    if (OwnNetworkForm(name)) return false;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return true;
    return IsLocalPathWithColon(name, colon);
}

namespace {

// Loopback names and this machine's own name.
bool IsThisMachine(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || AsciiLower(host) == "localhost" || host == "::1" || host.starts_with("127.")) return true;
    return IsOwnMachineName(host);
}

// "host:port" or "[v6]:port" without the port.
std::string WithoutPort(const std::string& host) {
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

}  // namespace

std::optional<std::string> LocalDatabaseFile(const ConnectionSettings& settings) {
    const std::string name = settings.server.empty() ? settings.database : settings.server + ":" + settings.database;
    if (OpensEmbedded({"", name, ""})) return name;
    std::string host;
    std::string path;
    if (std::optional<HostAndPath> network = OwnNetworkForm(name)) {
        host = std::move(network->host);
        path = std::move(network->path);
    } else if (const std::size_t scheme = name.find("://"); scheme != std::string::npos) {
        const std::string protocol = AsciiLower(name.substr(0, scheme));
        if (protocol != "inet" && protocol != "inet4" && protocol != "inet6") return std::nullopt;
        const std::string rest = name.substr(scheme + 3);
        if (rest.starts_with('/')) {
            path = rest;  // "inet:///path": the server on this machine
        } else {
            const std::size_t slash = rest.find('/');
            if (slash == std::string::npos) return std::nullopt;
            host = WithoutPort(rest.substr(0, slash));
            path = rest.substr(slash + 1);
        }
    } else {
        const std::size_t close = name.starts_with('[') ? name.find(']') : 0;
        const std::size_t colon = name.find(':', close == std::string::npos ? 0 : close);
        if (colon == std::string::npos) return std::nullopt;
        host = name.substr(0, colon);
        host = host.substr(0, host.find('/'));  // "host/port"
        path = name.substr(colon + 1);
    }
    if (!IsThisMachine(host) || !IsAbsoluteServerPath(path)) return std::nullopt;
    return path;
}

}  // namespace tabload
