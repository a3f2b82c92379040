#include "import_session.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "dpb.h"
#include "errors.h"
#include "fb_status.h"
#include "param_binder.h"
#include "result_row.h"
#include "sql_names.h"
#include "statement.h"
#include "texts.h"
#include "insert_effects.h"

namespace tabload {

struct TDM1::BatchStatements {
    struct Prepared {
        Statement statement;
        ParamBinder binder;
    };
    std::map<std::string, Prepared, std::less<>> byText;
};

// The statement Execute runs: prepared at its first execution, kept until it is replaced.
struct TDM1::RunStatement {
    std::string sql;
    Statement statement;
    std::optional<ParamBinder> binder;

    void Unprepare() noexcept {
        binder.reset();
        statement.Drop();
    }
};

namespace {

// Binds `values` to the statement's parameters in order; a count that is not
// the statement's fails before anything is sent.
void BindAll(ParamBinder& binder, std::span<const ParamValue> values, int dialect, Attachment& attachment,
             TransactionHandle& transaction) {
    if (binder.count() != static_cast<int>(values.size()))
        throw EDatabaseError("The statement's parameters do not match its values");
    for (std::size_t i = 0; i < values.size(); ++i)
        binder.Bind(static_cast<int>(i), values[i], dialect, attachment, transaction);
}

}  // namespace

ImportTransaction::ImportTransaction(TDM1& session, std::string tableSqlName)
    : session_(&session), tableSqlName_(std::move(tableSqlName)) {}

ImportTransaction::ImportTransaction(ImportTransaction&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), tableSqlName_(std::move(other.tableSqlName_)) {}

ImportTransaction::~ImportTransaction() { Rollback(); }

const ColumnList& ImportTransaction::Columns() const noexcept { return session_->table_.columns; }

bool ImportTransaction::HasColumnsWithoutFieldType() const noexcept { return session_->table_.untypedColumns; }

int ImportTransaction::SQLDialect() const noexcept { return session_->sqlDialect_; }

void ImportTransaction::SetStatement(std::string sql) {
    TDM1::RunStatement& run = *session_->statement_;
    run.Unprepare();
    run.sql = std::move(sql);
}

void ImportTransaction::Execute(std::span<const ParamValue> values) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    TDM1::RunStatement& run = *session_->statement_;
    if (run.sql.empty()) throw EDatabaseError("SQL statement is empty");
    TDM1& session = *session_;
    const int dialect = session.sqlDialect_;
    Attachment& attachment = session.attachment();
    TransactionHandle& transaction = session.transaction_;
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
            throw EDatabaseError(e.what(), /*concernsDatabase=*/true, {}, e.codes());
        } catch (...) {
            run.Unprepare();
            throw;
        }
    }
    BindAll(*run.binder, values, dialect, attachment, transaction);
    run.statement.Execute(transaction, dialect, values.empty() ? nullptr : run.binder->input());
}

bool ImportTransaction::PrepareBatch(const std::string& sql) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    auto& cache = session_->batches_->byText;
    if (cache.contains(sql)) return true;
    TDM1& session = *session_;
    const int dialect = session.sqlDialect_;
    try {
        Statement statement;
        statement.Prepare(session.attachment(), session.transaction_, sql, dialect);
        if (statement.output().count() > 0) {
            // The first value comes back as text, whatever its type.
            XSQLVAR& first = statement.output().var(0);
            first.sqltype = SQL_VARYING | 1;
            first.sqlscale = 0;
            first.sqllen = 32;
        }
        ParamBinder binder(statement.DescribeInput(dialect));
        cache.emplace(sql, TDM1::BatchStatements::Prepared{std::move(statement), std::move(binder)});
        return true;
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return false;
    }
}

ImportTransaction::BatchRun ImportTransaction::ExecuteBatch(const std::string& sql,
                                                            std::span<const ParamValue> values) {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    const auto found = session_->batches_->byText.find(sql);
    if (found == session_->batches_->byText.end()) throw EDatabaseError("The statement is not prepared");
    auto& [statement, binder] = found->second;
    TDM1& session = *session_;
    TransactionHandle& transaction = session.transaction_;
    const int dialect = session.sqlDialect_;
    // The client sends the execution with the first fetch and the close with the
    // next call: one round trip for the block and its one row.
    const ResultRow row(statement.output());
    BatchRun run;
    bool opened = false;
    try {
        // A value its input cannot take fails here, before the server.
        BindAll(binder, values, dialect, session.attachment(), transaction);
        statement.Execute(transaction, dialect, binder.count() ? binder.input() : nullptr);
        opened = true;
        bool first = true;
        while (statement.Fetch(dialect)) {
            if (first && statement.output().count() > 0 && !row.IsNull(0)) run.first = row.Text(0);
            first = false;
        }
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        run.failure = e;
    }
    if (opened) statement.CloseCursor();
    return run;
}

std::optional<std::string> ImportTransaction::EffectSeenWhenAnInsertRunsTwice() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    TDM1& session = *session_;
    const int dialect = session.sqlDialect_;
    const std::string stored = dialect == 1 ? TableNameForSql(session.table_.name, 1) : session.table_.name;
    return tabload::EffectSeenWhenAnInsertRunsTwice(session.attachment(), session.transaction_, stored, dialect);
}

void ImportTransaction::Commit() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    TDM1& session = *session_;
    {
        const std::lock_guard lock(session.cancelMutex_);
        session.committing_ = true;
    }
    struct CommitEnd {
        TDM1& session;
        ~CommitEnd() {
            const std::lock_guard lock(session.cancelMutex_);
            session.committing_ = false;
        }
    } end{session};
    try {
        session.CommitIfActive();
    } catch (const ECommitOutcomeUnknown&) {
        throw;
    } catch (const EDatabaseError& e) {
        // A failure that does not name the connection may still hide its loss
        // (a broken link can give back an earlier error): the server must answer
        // now for the transaction to count as still open and so rolled back.
        try {
            session.attachment().QueryDialect();
        } catch (const EDatabaseError& lost) {
            session.transaction_.Abandon();
            throw ECommitOutcomeUnknown(
                std::string("the connection was lost while committing: ") + lost.what(), "isc_commit_transaction",
                lost.codes());
        }
        throw;
    }
}

void ImportTransaction::Rollback() noexcept {
    if (session_) session_->RollbackOrAbandon();
}

bool ImportTransaction::Active() const noexcept { return session_ && session_->InTransaction(); }

namespace {

constexpr const char* kUserNameParam = "user_name";

const char* const kTableListQuery =
    "Select RDB$RELATION_NAME from RDB$RELATIONS  where RDB$VIEW_BLR is NULL and "
    "RDB$SYSTEM_FLAG = 0 ORDER BY RDB$RELATION_NAME";

// The line "name=..." of the parameter lines, or end.
auto FindParamLine(std::vector<std::string>& params, std::string_view name) {
    return std::find_if(params.begin(), params.end(), [name](const std::string& line) {
        return line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=';
    });
}

std::string ParamValueOf(std::vector<std::string>& params, std::string_view name) {
    const auto line = FindParamLine(params, name);
    return line == params.end() ? std::string() : line->substr(name.size() + 1);
}

void SetParamLine(std::vector<std::string>& params, std::string_view name, std::string_view value) {
    std::string line = std::string(name) + "=" + std::string(value);
    if (const auto existing = FindParamLine(params, name); existing != params.end())
        *existing = std::move(line);
    else
        params.push_back(std::move(line));
}

int RefuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

TDM1::TDM1(Dialogs& dialogs) : TDM1(dialogs, FbClient::DefaultLibraryName()) {}

TDM1::TDM1(Dialogs& dialogs, const std::string& clientLibrary)
    : client_(clientLibrary), dialogs_(dialogs), statement_(std::make_unique<RunStatement>()),
      batches_(std::make_unique<BatchStatements>()) {}

TDM1::~TDM1() { DisconnectDatabase(); }

bool TDM1::ConnectDatabase(const ConnectionSettings& settings) {
    embedded_ = OpensEmbedded(settings);
    params_.clear();
    databaseName_ = settings.server.empty() ? settings.database : settings.server + ":" + settings.database;
    if (!settings.charset.empty()) params_.push_back("lc_ctype=" + settings.charset);
    if (!settings.wireCrypt.empty()) params_.push_back("config=WireCrypt = " + settings.wireCrypt);
    connectFailureCause_.clear();
    try {
        if (Connected()) throw EDatabaseError("Database is already connected");
        if (databaseName_.empty()) throw EDatabaseError("Database name is missing");
        // Both are wiped as they go, on every path; the password is never kept.
        const Secret password = Login();
        const Secret dpb(BuildDpb(params_, password));
        Attachment attachment(client_, databaseName_, dpb.Reveal(), networkTimeoutSeconds_);
        const int dbDialect = attachment.QueryDialect();
        {
            // Another thread may be cancelling or aborting it.
            const std::lock_guard lock(cancelMutex_);
            attachment_ = std::move(attachment);
        }
        dbDialect_ = dbDialect;
        if (dbDialect_ < sqlDialect_) sqlDialect_ = dbDialect_;
        return true;
    } catch (const std::exception& e) {
        connectFailureCause_ = DiagnosticText(e);
        // The cause is not shown; one message for every kind of failure.
        dialogs_.ShowMessage(texts::kConnectFailed, texts::kErrorCaption, MessageIcon::Error, MessageOwner::None);
        return false;
    }
}

Secret TDM1::Login() {
    std::optional<Credentials> answer = dialogs_.AskLogin(databaseName_, ParamValueOf(params_, kUserNameParam));
    if (!answer) throw EDatabaseError("Login cancelled");
    SetParamLine(params_, kUserNameParam, answer->userName);
    return std::move(answer->password);
}

void TDM1::DisconnectDatabase() noexcept {
    // Statements go before the connection; the transaction ends as closing the
    // database ends it: committed, unless the server refuses.
    statement_->Unprepare();
    batches_->byText.clear();
    table_ = OpenedTable{};
    if (transaction_.active()) {
        try {
            transaction_.Commit();
        } catch (const std::exception&) {
            RollbackOrAbandon();
        }
    }
    if (!attachment_) return;
    try {
        attachment_.Detach();
    } catch (const std::exception&) {
        // A connection that cannot be ended cleanly is gone for us all the same.
    }
    attachment_ = Attachment();
}

void TDM1::OpenImportTransaction() {
    if (transaction_.active()) throw EDatabaseError("Transaction is active");
    if (!Connected()) throw EDatabaseError("Database not connected");
    transaction_.Start(attachment_, TransactionHandle::LockTimeoutParameters(lockTimeoutSeconds_));
}

void TDM1::CommitIfActive() {
    if (transaction_.active()) transaction_.Commit();
}

void TDM1::RollbackIfActive() {
    if (transaction_.active()) transaction_.Rollback();
}

void TDM1::RollbackOrAbandon() noexcept {
    try {
        RollbackIfActive();
    } catch (const std::exception&) {
        // The server undoes it when the attachment ends.
        transaction_.Abandon();
    }
}

void TDM1::SetSQLDialect(int dialect) {
    if (dialect < 1) throw EDatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported");
    if (Connected() && dialect > dbDialect_)
        throw EDatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported in this database");
    sqlDialect_ = dialect;
}

Attachment& TDM1::attachment() {
    if (!attachment_) throw EDatabaseError("Database not connected");
    return attachment_;
}

std::vector<std::string> TDM1::TableNames() {
    // A transaction of its own, read only: a failure rolls it back as its handle
    // goes, which leaves nothing different from a commit.
    Attachment& connection = attachment();
    TransactionHandle internal;
    internal.Start(connection);
    Statement statement;
    statement.Prepare(connection, internal, kTableListQuery, sqlDialect_);
    ResultRow row(statement.output());
    statement.Execute(internal, sqlDialect_, nullptr);
    std::vector<std::string> names;
    while (statement.Fetch(sqlDialect_)) names.push_back(RightTrimmed(row.Text(0)));
    statement.Drop();
    internal.Commit();
    return names;
}

ImportTransaction TDM1::BeginImport(const std::string& tableName) {
    table_ = OpenedTable{};
    if (tableName.empty()) throw EDatabaseError("Table name is missing");
    try {
        if (!transaction_.active()) OpenImportTransaction();
        table_ = OpenTable(attachment(), transaction_, tableName, sqlDialect_);
    } catch (...) {
        RollbackOrAbandon();
        throw;
    }
    return ImportTransaction(*this, TableNameForSql(tableName, sqlDialect_));
}

void TDM1::CancelOperation() noexcept {
    // A commit runs to its end: whatever it returns decides the run.
    const std::lock_guard lock(cancelMutex_);
    if (!committing_) attachment_.CancelOperation();
}

bool TDM1::AbortConnection() noexcept {
    const std::lock_guard lock(cancelMutex_);
    if (committing_) return false;
    if (attachment_)
        attachment_.AbortConnection();
    else
        Attachment::CutAttachesInProgress(client_);
    return true;
}

void TDM1::KeepConnectionOnSignals() {
    StatusVector status;
    client_.shutdown_callback(status.get(), RefuseSignalShutdown, fb_shut_confirmation, nullptr);
    Check(client_, status, "fb_shutdown_callback");
}

}  // namespace tabload
