#pragma once
// The database session of the import tool: the one connection (with the login
// prompt), the list of user tables, and the one import transaction on a table,
// straight over the client library's handles.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attachment.h"
#include "database_location.h"
#include "dialogs.h"
#include "errors.h"
#include "fb_client.h"
#include "opened_table.h"
#include "param_value.h"
#include "secret.h"
#include "table_columns.h"
#include "transaction_handle.h"

namespace tabload {

class TDM1;

/// The one transaction of an import, on the table it was begun for. Rolled back
/// when it goes away uncommitted, so no caller has to remember that ending the
/// connection would commit it.
class ImportTransaction {
public:
    ImportTransaction(ImportTransaction&& other) noexcept;
    ImportTransaction& operator=(ImportTransaction&&) = delete;
    ~ImportTransaction();

    const ColumnList& Columns() const noexcept;
    /// The table has columns that Columns() leaves out (arrays and other types
    /// without a field type).
    bool HasColumnsWithoutFieldType() const noexcept;
    /// The table name as the statements write it.
    const std::string& TableSqlName() const noexcept { return tableSqlName_; }
    int SQLDialect() const noexcept;

    /// Replaces the statement Execute runs, its text as the server receives it,
    /// "?" for each parameter.
    void SetStatement(std::string sql);
    /// Executes the statement with `values` for its parameters in order; prepared
    /// at its first execution and reused after. A statement the server will not
    /// prepare fails as a fault of the database, not of the values.
    void Execute(std::span<const ParamValue> values = {});

    /// Prepares another statement of this transaction (many lines in one call),
    /// kept by its text until the connection ends. False when the server refuses
    /// to prepare it; a failure of the connection or the database throws.
    bool PrepareBatch(const std::string& sql);
    /// What a statement PrepareBatch took did when run as a cursor: the first
    /// value of its first row as text (none when NULL or without rows), or the
    /// failure that ended it.
    struct BatchRun {
        std::optional<std::string> first;
        std::optional<EDatabaseError> failure;
    };
    /// Runs a statement PrepareBatch took, with `values` for its parameters in
    /// order. A failure of the connection or the database throws; any other
    /// failure is given back.
    BatchRun ExecuteBatch(const std::string& sql, std::span<const ParamValue> values);

    /// What could show when a line's insert runs twice, its work undone both
    /// times (see insert_effects.h); nothing when nothing could.
    std::optional<std::string> EffectSeenWhenAnInsertRunsTwice();

    /// Commits. ECommitOutcomeUnknown when the connection was lost on the way:
    /// the transaction is then given up, committed or not; any other failure
    /// leaves it open, for the caller to roll back.
    void Commit();
    /// Undoes everything; a rollback the server refuses gives the transaction up
    /// to the server, which undoes it when the connection ends. Never throws.
    void Rollback() noexcept;
    bool Active() const noexcept;

private:
    friend class TDM1;
    ImportTransaction(TDM1& session, std::string tableSqlName);

    TDM1* session_;
    std::string tableSqlName_;
};

/// The session: one connection at a time and the import's one transaction.
class TDM1 {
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
    friend class ImportTransaction;
    struct RunStatement;
    struct BatchStatements;

    /// Asks for user name and password; the user name goes into the parameter lines.
    Secret Login();
    /// Never lets the disconnect commit what was not committed.
    void RollbackOrAbandon() noexcept;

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
    OpenedTable table_;
    // After the handles: the statements are dropped before the connection ends.
    std::unique_ptr<RunStatement> statement_;
    std::unique_ptr<BatchStatements> batches_;
    std::mutex cancelMutex_;
    bool committing_ = false;  // under cancelMutex_
};

/// The name the import code knows the session by.
using ImportSession = TDM1;

}  // namespace tabload
