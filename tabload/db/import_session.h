#pragma once
// The database session of the import tool: the one connection (with the login
// prompt), the list of user tables, and the one transaction an import runs in,
// straight over the client library's handles.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "attachment.h"
#include "database_location.h"
#include "dialogs.h"
#include "errors.h"
#include "fb_client.h"
#include "import_transaction.h"
#include "secret.h"
#include "transaction_handle.h"

namespace tabload {

/// The session: one connection at a time and the import's one transaction.
/// Privately the session its ImportTransaction runs in.
class TDM1 : private ImportTransaction::Session {
public:
    /// Loads the client library (EClientLibraryError when it cannot be loaded).
    explicit TDM1(Dialogs& dialogs);
    TDM1(Dialogs& dialogs, const std::string& clientLibrary);
    /// Ends the connection as DisconnectDatabase does.
    ~TDM1();
    TDM1(const TDM1&) = delete;
    TDM1& operator=(const TDM1&) = delete;

    /// Asks for user name and password through the dialogs and connects. On
    /// failure shows "データベースに接続できません" and returns false.
    bool ConnectDatabase(const ConnectionSettings& settings);
    /// Why the last ConnectDatabase failed, in the client's words (empty after a success).
    const std::string& ConnectFailureCause() const noexcept { return connectFailureCause_; }
    bool Connected() const noexcept { return static_cast<bool>(attachment_); }
    /// Connected to a local file through the embedded engine (see OpensEmbedded).
    bool Embedded() const noexcept { return embedded_; }
    /// The "name=value" lines the last connection was made with (the character
    /// set, the user name); the password is never one of them.
    const std::vector<std::string>& ConnectionParams() const noexcept { return params_; }
    /// The client character set the last connection was made with; empty when none was sent.
    std::string ClientCharset() const;
    /// Ends the connection; a transaction still open is committed, as closing the
    /// database does (rolled back when the server refuses, else given up).
    void DisconnectDatabase() noexcept;

    /// Starts the import transaction; fails when one is active or when not connected.
    void OpenImportTransaction();
    void CommitIfActive();
    void RollbackIfActive();
    bool InTransaction() const noexcept { return transaction_.active(); }

    /// 1 or 3; applies to the next connection (lowered to the database's own).
    /// Above the database's own dialect while connected fails.
    void SetSQLDialect(int dialect);
    int SQLDialect() const noexcept { return sqlDialect_; }
    /// Seconds a statement of the import waits for a row another connection
    /// locked; 0, the default, waits without end.
    void SetLockTimeout(int seconds) noexcept { lockTimeoutSeconds_ = seconds; }
    /// Seconds a link to the server may stay silent before the call waiting on it
    /// fails; applies to the next connection. 0 leaves it to the system.
    void SetNetworkTimeout(int seconds) noexcept { networkTimeoutSeconds_ = seconds; }

    /// The user tables (no views, no system tables), right-trimmed, by name.
    std::vector<std::string> TableNames();
    /// Opens the table (its column list) and starts the import transaction.
    /// Fails without leaving a transaction behind.
    ImportTransaction BeginImport(const std::string& tableName);

    /// Cancels the call in progress, from another thread; it fails with a
    /// cancellation error. A commit is never cancelled: its outcome stands.
    void CancelOperation() noexcept;
    /// For a cancel that gets no answer: closes the connection on this side, from
    /// another thread, so the call in progress fails at once and the server rolls
    /// the work back; a connection still being made is cut. Refused (false) while
    /// the commit is under way: its outcome stands.
    bool AbortConnection() noexcept;

    /// On SIGINT and SIGTERM the client library shuts its connections down by
    /// itself; a program that handles these signals on its own calls this once
    /// to keep the connection until it has rolled back or committed.
    void KeepConnectionOnSignals();

    /// The connection, for reading the database beside the import; EDatabaseError
    /// when not connected.
    Attachment& attachment();

private:
    /// Asks for user name and password; the user name goes into the parameter lines.
    Secret Login();

    // What an ImportTransaction uses of its session.
    Attachment& Connection() override { return attachment(); }
    TransactionHandle& Transaction() noexcept override { return transaction_; }
    int Dialect() const noexcept override { return sqlDialect_; }
    void CommitUncancelled() override;
    /// Never lets the disconnect commit what was not committed.
    void RollbackOrAbandon() noexcept override;
    void Track(ImportTransaction* from, ImportTransaction* to) override;

    FbClient client_;
    Dialogs& dialogs_;
    std::string databaseName_;
    std::vector<std::string> params_;
    std::string connectFailureCause_;
    Attachment attachment_;
    int sqlDialect_ = 3;
    int dbDialect_ = 3;
    bool embedded_ = false;
    TransactionHandle transaction_;
    int lockTimeoutSeconds_ = 0;
    int networkTimeoutSeconds_ = kDefaultNetworkTimeoutSeconds;
    // Their statements are dropped before the connection ends.
    std::vector<ImportTransaction*> imports_;
    std::mutex cancelMutex_;
    bool committing_ = false;  // under cancelMutex_
};

/// The name the import run, the front ends and their tests know the session by.
using ImportSession = TDM1;

}  // namespace tabload
