#pragma once
// The connection: database name, parameter lines, login, SQL dialect and the
// listing of the user tables.
#include <string>
#include <vector>

#include "dialogs.h"
#include "attachment.h"
#include "secret.h"

namespace tabload {

class TIBDatabase {
public:
    TIBDatabase(const FbClient& client, Dialogs& dialogs);
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    /// "server:path" or a path; empty fails the connection before any prompt.
    std::string DatabaseName;
    /// "name=value" lines; the password is never one of them.
    std::vector<std::string> Params;
    bool Connected() const noexcept { return static_cast<bool>(attachment_); }
    /// Asks for user name and password, attaches, and lowers the client dialect to the database's.
    void Open();
    /// Detaches; never throws. The data module ends the transaction and drops
    /// the statements first.
    void Close() noexcept;

    int SQLDialect() const noexcept { return sqlDialect_; }
    /// 1 or 3; above the database's own dialect while connected fails.
    void SetSQLDialect(int dialect);
    int DBSQLDialect() const noexcept { return dbDialect_; }

    /// Cancels the call in progress on the connection, from another thread; that
    /// call fails with a cancellation error. Does nothing when not connected.
    void CancelOperation() noexcept;

    /// The user tables (no views, no system tables), right-trimmed, in the server's order.
    void GetTableNames(std::vector<std::string>& names);

    Attachment& attachment();
    const FbClient& client() const noexcept { return client_; }

private:
    /// Asks for user name and password; the user name goes into Params.
    Secret Login();

    const FbClient& client_;
    Dialogs& dialogs_;
    Attachment attachment_;
    int sqlDialect_ = 3;
    int dbDialect_ = 3;
};

}  // namespace tabload
