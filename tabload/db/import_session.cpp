#include "import_session.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "DM.h"
#include "errors.h"
#include "fb_client.h"
#include "param_binder.h"
#include "result_row.h"
#include "statement.h"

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

struct ImportSession::BatchStatements {
    struct Prepared {
        Statement statement;
        ParamBinder binder;
    };
    std::map<std::string, Prepared, std::less<>> byText;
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

void ImportTransaction::SetStatement(const std::vector<std::string>& lines) {
    session_->dm_->IBQR1.ClearSQL();
    for (const std::string& line : lines) session_->dm_->IBQR1.AddSQL(line);
}

ParamValue& ImportTransaction::Param(int i) { return session_->dm_->IBQR1.Param(i); }

void ImportTransaction::Execute() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    session_->dm_->IBQR1.ExecSQL();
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

void ImportTransaction::Commit() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    session_->dm_->CommitIfActive();
}

void ImportTransaction::Rollback() noexcept {
    if (session_) RollbackOrAbandon(*session_->dm_);
}

bool ImportTransaction::Active() const noexcept { return session_ && session_->dm_->IBTR.InTransaction(); }

ImportSession::ImportSession(Dialogs& dialogs) : ImportSession(dialogs, FbClient::DefaultLibraryName()) {}

ImportSession::ImportSession(Dialogs& dialogs, const std::string& clientLibrary)
    : dm_(std::make_unique<TDM1>(dialogs, clientLibrary)), batches_(std::make_unique<BatchStatements>()) {}

ImportSession::~ImportSession() = default;

bool ImportSession::Connect(const ConnectionSettings& settings) {
    embedded_ = OpensEmbedded(settings);
    return dm_->ConnectDatabase(settings.server, settings.database, settings.charset);
}

const std::string& ImportSession::ConnectFailureCause() const noexcept { return dm_->ConnectFailureCause(); }

bool ImportSession::Connected() const noexcept { return dm_->IBDB.Connected(); }

void ImportSession::Disconnect() noexcept {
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

void ImportSession::CancelOperation() noexcept { dm_->IBDB.CancelOperation(); }

}  // namespace tabload
