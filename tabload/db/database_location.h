#pragma once
// Where the connection settings lead: the embedded engine or a server, and the
// database file when it lies on this machine.
#include <optional>
#include <string>

namespace tabload {

struct ConnectionSettings {
    std::string server;    ///< empty: the database names its server itself, or is a local file
    std::string database;
    std::string charset;   ///< the client character set (lc_ctype); empty sends none
    /// The client library's WireCrypt setting for this connection ("Required",
    /// "Enabled", "Disabled"); empty leaves the library's own configuration.
    std::string wireCrypt = {};
};

/// Whether the settings open a local file through the embedded engine: no server,
/// and a database that is a path, not "host:path", "host/port:path" or "inet://...".
bool OpensEmbedded(const ConnectionSettings& settings);

/// The database file as this machine sees it, when the settings name one here:
/// a local path (embedded), or an absolute path on a server on this machine
/// ("localhost:", "127.0.0.1:", "inet://", "host/port:" and --server forms).
/// Empty for an alias, a relative path through a server, or another host.
std::optional<std::string> LocalDatabaseFile(const ConnectionSettings& settings);

}  // namespace tabload
