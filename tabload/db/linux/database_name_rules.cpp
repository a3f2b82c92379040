// Linux: "/" roots a path and only a path that begins with it, or with ".", may hold a
// colon of its own; the machine's name is its host name.
#include "database_name_rules.h"

#include <unistd.h>

#include <algorithm>

#include "ascii.h"

namespace tabload {

bool IsLocalPathWithColon(std::string_view name, std::size_t colon) {
    // "host:path" and "host/port:path" have at most one '/' before the colon; a
    // path such as "/data/a:b.fdb" or "./a:b.fdb" begins with one of its own.
    const std::string_view before = name.substr(0, colon);
    return before.front() == '/' || before.front() == '.' || std::count(before.begin(), before.end(), '/') > 1;
}

std::optional<HostAndPath> OwnNetworkForm(std::string_view) { return std::nullopt; }

bool IsAbsoluteServerPath(std::string_view path) { return path.starts_with('/'); }

bool IsOwnMachineName(std::string_view host) {
    char own[256] = {};
    return ::gethostname(own, sizeof own - 1) == 0 && EqualIgnoringAsciiCase(host, own);
}

}  // namespace tabload
