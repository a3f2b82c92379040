// Windows: a drive letter's colon belongs to the path ("C:\data\x.fdb" is a local
// file, "server:C:\data\x.fdb" one on a server), "\\server\path" reaches a server over
// named pipes, and the machine answers to its NetBIOS and DNS names.
#include "database_name_rules.h"

#include <windows.h>

#include "ascii.h"

namespace tabload {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string ComputerName(COMPUTER_NAME_FORMAT format) {
    DWORD size = 0;
    GetComputerNameExA(format, nullptr, &size);
    if (size == 0) return {};
    std::string name(size, '\0');
    if (!GetComputerNameExA(format, name.data(), &size)) return {};
    name.resize(size);
    return name;
}

}  // namespace

bool IsLocalPathWithColon(std::string_view name, std::size_t colon) {
    // The client library takes one letter before the colon for a drive, never for a host.
    return colon == 1 && IsDriveLetter(name.front());
}

std::optional<HostAndPath> OwnNetworkForm(std::string_view name) {
    if (!name.starts_with("\\\\")) return std::nullopt;
    const std::string_view rest = name.substr(2);
    const std::size_t separator = rest.find('\\');
    if (separator == std::string_view::npos) return HostAndPath{std::string(rest), {}};
    return HostAndPath{std::string(rest.substr(0, separator)), std::string(rest.substr(separator + 1))};
}

// Only a drive path: "\x.fdb" depends on the server's current drive, and a share
// (\\server\share\x.fdb) is a file the engine will not open as a database.
bool IsAbsoluteServerPath(std::string_view path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]);
}

bool IsOwnMachineName(std::string_view host) {
    for (const COMPUTER_NAME_FORMAT format :
         {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
        const std::string own = ComputerName(format);
        if (!own.empty() && EqualIgnoringAsciiCase(host, own)) return true;
    }
    return false;
}

}  // namespace tabload
