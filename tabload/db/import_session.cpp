#include "import_session.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "dpb.h"
#include "errors.h"
#include "fb_status.h"
#include "result_row.h"
#include "sql_names.h"
#include "statement.h"
#include "texts.h"

namespace tabload {

namespace {

constexpr const char* kUserNameParam = "user_name";
constexpr const char* kCharsetParam = "lc_ctype";

const char* const kTableListQuery =
    "Select RDB$RELATION_NAME from RDB$RELATIONS  where RDB$VIEW_BLR is NULL and "
    "RDB$SYSTEM_FLAG = 0 ORDER BY RDB$RELATION_NAME";

// The line "name=..." of the parameter lines, or end.
template <class Lines>
auto FindParamLine(Lines& params, std::string_view name) {
    return std::find_if(params.begin(), params.end(), [name](const std::string& line) {
        return line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=';
    });
}

std::string ParamValueOf(const std::vector<std::string>& params, std::string_view name) {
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

TDM1::TDM1(Dialogs& dialogs, const std::string& clientLibrary) : client_(clientLibrary), dialogs_(dialogs) {}

TDM1::~TDM1() { DisconnectDatabase(); }

bool TDM1::ConnectDatabase(const ConnectionSettings& settings) {
    embedded_ = OpensEmbedded(settings);
    params_.clear();
    databaseName_ = settings.server.empty() ? settings.database : settings.server + ":" + settings.database;
    if (!settings.charset.empty()) params_.push_back(std::string(kCharsetParam) + "=" + settings.charset);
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

std::string TDM1::ClientCharset() const { return ParamValueOf(params_, kCharsetParam); }

Secret TDM1::Login() {
    std::optional<Credentials> answer = dialogs_.AskLogin(databaseName_, ParamValueOf(params_, kUserNameParam));
    if (!answer) throw EDatabaseError("Login cancelled");
    SetParamLine(params_, kUserNameParam, answer->userName);
    return std::move(answer->password);
}

void TDM1::DisconnectDatabase() noexcept {
    // Statements go before the connection; the transaction ends as closing the
    // database ends it: committed, unless the server refuses.
    for (ImportTransaction* import : imports_) import->DropStatements();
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
    if (tableName.empty()) throw EDatabaseError("Table name is missing");
    OpenedTable table;
    try {
        if (!transaction_.active()) OpenImportTransaction();
        table = OpenTable(attachment(), transaction_, tableName, sqlDialect_);
    } catch (...) {
        RollbackOrAbandon();
        throw;
    }
    return ImportTransaction(*this, std::move(table), TableNameForSql(tableName, sqlDialect_));
}

void TDM1::CommitUncancelled() {
    {
        const std::lock_guard lock(cancelMutex_);
        committing_ = true;
    }
    struct CommitEnd {
        TDM1& session;
        ~CommitEnd() {
            const std::lock_guard lock(session.cancelMutex_);
            session.committing_ = false;
        }
    } end{*this};
    try {
        CommitIfActive();
    } catch (const ECommitOutcomeUnknown&) {
        throw;
    } catch (const EDatabaseError& e) {
        // A failure that does not name the connection may still hide its loss
        // (a broken link can give back an earlier error): the server must answer
        // now for the transaction to count as still open and so rolled back.
        try {
            attachment().QueryDialect();
        } catch (const EDatabaseError& lost) {
            transaction_.Abandon();
            throw ECommitOutcomeUnknown(std::string("the connection was lost while committing: ") + lost.what(),
                                        "isc_commit_transaction", lost.codes());
        }
        throw;
    }
}

void TDM1::Track(ImportTransaction* from, ImportTransaction* to) {
    if (!from) {
        imports_.push_back(to);
        return;
    }
    const auto found = std::find(imports_.begin(), imports_.end(), from);
    if (found == imports_.end()) return;
    if (to)
        *found = to;
    else
        imports_.erase(found);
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
