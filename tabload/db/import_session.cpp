#include "import_session.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "DM.h"
#include "ascii.h"
#include "errors.h"
#include "fb_status.h"
#include "fb_client.h"
#include "param_binder.h"
#include "result_row.h"
#include "sql_names.h"
#include "statement.h"
#include "trigger_reach.h"

namespace tabload {

namespace {

void RollbackOrAbandon(TDM1& dm) noexcept {
    try {
        dm.RollbackIfActive();
    } catch (const std::exception&) {
        // Never let the disconnect commit what was not committed.
        dm.IBTR.Abandon();
    }
}

}  // namespace

bool OpensEmbedded(const ConnectionSettings& settings) {
    if (!settings.server.empty()) return false;
    const std::string_view name = settings.database;
    if (name.find("://") != std::string_view::npos) return false;  // inet://, xnet://
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return true;
    // "host:path" and "host/port:path" have at most one '/' before the colon; a
    // path such as "/data/a:b.fdb" or "./a:b.fdb" begins with one of its own.
    const std::string_view before = name.substr(0, colon);
    return before.front() == '/' || before.front() == '.' || std::count(before.begin(), before.end(), '/') > 1;
}

namespace {

// Loopback names and this machine's own name.
bool IsThisMachine(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || AsciiLower(host) == "localhost" || host == "::1" || host.starts_with("127.")) return true;
    char own[256] = {};
    return ::gethostname(own, sizeof own - 1) == 0 && AsciiLower(host) == AsciiLower(own);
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
    if (const std::size_t scheme = name.find("://"); scheme != std::string::npos) {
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
    if (!IsThisMachine(host) || !path.starts_with('/')) return std::nullopt;
    return path;
}

struct ImportSession::BatchStatements {
    struct Prepared {
        Statement statement;
        ParamBinder binder;
    };
    std::map<std::string, Prepared, std::less<>> byText;
};

// The statement Execute runs: prepared at its first execution, kept until it is replaced.
struct ImportSession::RunStatement {
    std::string sql;
    Statement statement;
    std::optional<ParamBinder> binder;

    void Unprepare() noexcept {
        binder.reset();
        statement.Drop();
    }
};

ImportTransaction::ImportTransaction(ImportSession& session, std::string tableSqlName)
    : session_(&session), tableSqlName_(std::move(tableSqlName)) {}

ImportTransaction::ImportTransaction(ImportTransaction&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), tableSqlName_(std::move(other.tableSqlName_)) {}

ImportTransaction::~ImportTransaction() { Rollback(); }

const ColumnList& ImportTransaction::Columns() const noexcept { return session_->dm_->IBTB1.FieldDefs(); }

bool ImportTransaction::HasColumnsWithoutFieldType() const noexcept {
    return session_->dm_->IBTB1.HasColumnsWithoutFieldType();
}

int ImportTransaction::SQLDialect() const noexcept { return session_->dm_->IBDB.SQLDialect(); }

void ImportTransaction::SetStatement(std::string sql) {
    ImportSession::RunStatement& run = *session_->statement_;
    run.Unprepare();
    run.sql = std::move(sql);
}

void ImportTransaction::Execute(std::span<const ParamValue> values) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    ImportSession::RunStatement& run = *session_->statement_;
    if (run.sql.empty()) throw EDatabaseError("SQL statement is empty");
    TDM1& dm = *session_->dm_;
    const int dialect = dm.IBDB.SQLDialect();
    Attachment& attachment = dm.IBDB.attachment();
    TransactionHandle& transaction = dm.IBTR.handle();
    if (!run.statement.prepared() || !run.binder) {
        // Prepared once per text; anything short of a full preparation is dropped.
        try {
            run.statement.Prepare(attachment, transaction, run.sql, dialect);
            ParamBinder binder(run.statement.DescribeInput(dialect));
            if (binder.count() != static_cast<int>(values.size()))
                throw EDatabaseError("The statement's parameters do not match its values");
            run.binder.emplace(std::move(binder));
        } catch (const EDatabaseError& e) {
            run.Unprepare();
            // A statement the server will not prepare is no fault of the line's
            // values: no line could go in, so it fails the run.
            throw EDatabaseError(e.what(), /*concernsDatabase=*/true);
        } catch (...) {
            run.Unprepare();
            throw;
        }
    }
    if (run.binder->count() != static_cast<int>(values.size()))
        throw EDatabaseError("The statement's parameters do not match its values");
    for (std::size_t i = 0; i < values.size(); ++i)
        run.binder->Bind(static_cast<int>(i), values[i], dialect, attachment, transaction);
    run.statement.Execute(transaction, dialect, values.empty() ? nullptr : run.binder->input());
}

bool ImportTransaction::PrepareBatch(const std::string& sql) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    auto& cache = session_->batches_->byText;
    if (cache.contains(sql)) return true;
    TDM1& dm = *session_->dm_;
    const int dialect = dm.IBDB.SQLDialect();
    try {
        Statement statement;
        statement.Prepare(dm.IBDB.attachment(), dm.IBTR.handle(), sql, dialect);
        if (statement.output().count() > 0) {
            // The first value comes back as text, whatever its type.
            XSQLVAR& first = statement.output().var(0);
            first.sqltype = SQL_VARYING | 1;
            first.sqlscale = 0;
            first.sqllen = 32;
        }
        ParamBinder binder(statement.DescribeInput(dialect));
        cache.emplace(sql, ImportSession::BatchStatements::Prepared{std::move(statement), std::move(binder)});
        return true;
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return false;
    }
}

std::optional<std::string> ImportTransaction::ExecuteBatch(const std::string& sql,
                                                          std::span<const ParamValue> values) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    const auto found = session_->batches_->byText.find(sql);
    if (found == session_->batches_->byText.end()) throw EDatabaseError("The statement is not prepared");
    auto& [statement, binder] = found->second;
    if (binder.count() != static_cast<int>(values.size()))
        throw EDatabaseError("The statement's parameters do not match its values");
    TDM1& dm = *session_->dm_;
    Attachment& attachment = dm.IBDB.attachment();
    TransactionHandle& transaction = dm.IBTR.handle();
    const int dialect = dm.IBDB.SQLDialect();
    for (std::size_t i = 0; i < values.size(); ++i)
        binder.Bind(static_cast<int>(i), values[i], dialect, attachment, transaction);
    if (statement.output().count() == 0) {
        statement.Execute(transaction, dialect, binder.count() ? binder.input() : nullptr);
        return std::nullopt;
    }
    const ResultRow row(statement.output());
    statement.Execute(transaction, dialect, binder.count() ? binder.input() : nullptr);
    std::optional<std::string> first;
    if (statement.Fetch(dialect) && !row.IsNull(0)) first = row.Text(0);
    statement.CloseCursor();
    return first;
}

bool ImportTransaction::TriggersActOutsideTransaction() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    TDM1& dm = *session_->dm_;
    const int dialect = dm.IBDB.SQLDialect();
    const std::string stored = dialect == 1 ? TableNameForSql(dm.IBTB1.TableName, 1) : dm.IBTB1.TableName;
    return tabload::TriggersActOutsideTransaction(dm.IBDB.attachment(), dm.IBTR.handle(), stored, dialect);
}

void ImportTransaction::Commit() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    ImportSession& session = *session_;
    {
        const std::lock_guard lock(session.cancelMutex_);
        session.committing_ = true;
    }
    struct CommitEnd {
        ImportSession& session;
        ~CommitEnd() {
            const std::lock_guard lock(session.cancelMutex_);
            session.committing_ = false;
        }
    } end{session};
    session.dm_->CommitIfActive();
}

void ImportTransaction::Rollback() noexcept {
    if (session_) RollbackOrAbandon(*session_->dm_);
}

bool ImportTransaction::Active() const noexcept { return session_ && session_->dm_->IBTR.InTransaction(); }

ImportSession::ImportSession(Dialogs& dialogs) : ImportSession(dialogs, FbClient::DefaultLibraryName()) {}

ImportSession::ImportSession(Dialogs& dialogs, const std::string& clientLibrary)
    : dm_(std::make_unique<TDM1>(dialogs, clientLibrary)), batches_(std::make_unique<BatchStatements>()),
      statement_(std::make_unique<RunStatement>()) {}

ImportSession::~ImportSession() = default;

bool ImportSession::Connect(const ConnectionSettings& settings) {
    embedded_ = OpensEmbedded(settings);
    return dm_->ConnectDatabase(settings.server, settings.database, settings.charset);
}

const std::string& ImportSession::ConnectFailureCause() const noexcept { return dm_->ConnectFailureCause(); }

bool ImportSession::Connected() const noexcept { return dm_->IBDB.Connected(); }

void ImportSession::Disconnect() noexcept {
    statement_->Unprepare();
    batches_->byText.clear();
    dm_->DisconnectDatabase();
}

void ImportSession::SetSQLDialect(int dialect) { dm_->IBDB.SetSQLDialect(dialect); }

int ImportSession::SQLDialect() const noexcept { return dm_->IBDB.SQLDialect(); }

void ImportSession::SetLockTimeout(int seconds) noexcept { dm_->IBTR.SetLockTimeout(seconds); }

std::vector<std::string> ImportSession::TableNames() {
    std::vector<std::string> names;
    dm_->IBDB.GetTableNames(names);
    return names;
}

ImportTransaction ImportSession::BeginImport(const std::string& tableName) {
    dm_->IBTB1.TableName = tableName;
    try {
        dm_->IBTB1.Open();
        // Opening the table already started the transaction it works in; this
        // keeps the run's one transaction whatever the table component does.
        if (!dm_->IBTR.InTransaction()) dm_->OpenImportTransaction();
    } catch (...) {
        RollbackOrAbandon(*dm_);
        throw;
    }
    return ImportTransaction(*this, dm_->IBTB1.QuotedTableName());
}

void ImportSession::CancelOperation() noexcept {
    // A commit runs to its end: whatever it returns decides the run.
    const std::lock_guard lock(cancelMutex_);
    if (!committing_) dm_->IBDB.CancelOperation();
}

namespace {

int RefuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

void ImportSession::KeepConnectionOnSignals() {
    StatusVector status;
    dm_->IBDB.client().shutdown_callback(status.get(), RefuseSignalShutdown, fb_shut_confirmation, nullptr);
    Check(dm_->IBDB.client(), status, "fb_shutdown_callback");
}

}  // namespace tabload
