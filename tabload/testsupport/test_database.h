#pragma once
// Real Firebird databases for tests: created per test in a temporary folder,
// embedded (a local path) or through the server on 127.0.0.1.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "attachment.h"

namespace tabload::test {

/// A folder removed with everything in it when the object goes away.
/// World-writable, so that the server (user firebird) can create files in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }
    /// Writes bytes to a file in the folder and returns its path.
    std::filesystem::path WriteFile(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

/// The SYSDBA password handed to the tests by the test script, if any.
std::optional<std::string> SysdbaPassword();

struct TestDatabase {
    std::filesystem::path file;  ///< as the server sees it; the same as here on Linux
    std::string connectName;  ///< "localhost:/path" for the server, the path alone embedded
    bool viaServer = false;
};

/// Whether the tests' databases are made on the server here, as there is no embedded
/// engine for them (Windows).
bool DatabasesNeedTheServer();

/// The password a connection to `db` takes: none embedded, SYSDBA's through the server.
std::string PasswordFor(const TestDatabase& db);

/// Creates a database with the given dialect and runs the statements (";"-terminated
/// script) as isql does. Throws std::runtime_error on failure. Where the tests have no
/// embedded engine (Windows) the database is made on the server whatever `viaServer` says.
TestDatabase CreateDatabase(const TempFolder& folder, const std::string& fileName, int dialect,
                            const std::string& script, bool viaServer = false);

/// Turns an embedded database read-only (gfix); no connection may be open.
void MakeReadOnly(const TestDatabase& db);

/// Runs ";"-separated statements against an existing database in one transaction
/// (for example to add rows); no DDL that needs isql's own commands.
void RunScript(const TestDatabase& db, const std::string& script, int dialect = 3);

/// The rows of a query, every value cast to text by the query itself; NULL is std::nullopt.
/// Uses its own attachment and a fresh transaction, so it sees what was committed.
using Row = std::vector<std::optional<std::string>>;
std::vector<Row> QueryRows(const TestDatabase& db, const std::string& sql, int dialect = 3,
                           const std::string& charset = {});

/// The same through an open connection, in a transaction of its own.
std::vector<Row> QueryRows(Attachment& attachment, const std::string& sql, int dialect);

}  // namespace tabload::test
