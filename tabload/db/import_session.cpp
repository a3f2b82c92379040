#include "import_session.h"

#include <utility>

#include "DM.h"
#include "errors.h"
#include "fb_client.h"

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

ImportTransaction::ImportTransaction(TDM1& dm, std::string tableSqlName)
    : dm_(&dm), tableSqlName_(std::move(tableSqlName)) {}

ImportTransaction::ImportTransaction(ImportTransaction&& other) noexcept
    : dm_(std::exchange(other.dm_, nullptr)), tableSqlName_(std::move(other.tableSqlName_)) {}

ImportTransaction::~ImportTransaction() { Rollback(); }

const ColumnList& ImportTransaction::Columns() const noexcept { return dm_->IBTB1.FieldDefs(); }

int ImportTransaction::SQLDialect() const noexcept { return dm_->IBDB.SQLDialect(); }

void ImportTransaction::SetStatement(const std::vector<std::string>& lines) {
    dm_->IBQR1.ClearSQL();
    for (const std::string& line : lines) dm_->IBQR1.AddSQL(line);
}

ParamValue& ImportTransaction::Param(int i) { return dm_->IBQR1.Param(i); }

void ImportTransaction::Execute() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    dm_->IBQR1.ExecSQL();
}

void ImportTransaction::Commit() {
    if (!Active()) throw EDatabaseError("Transaction is not active");
    dm_->CommitIfActive();
}

void ImportTransaction::Rollback() noexcept {
    if (dm_) RollbackOrAbandon(*dm_);
}

bool ImportTransaction::Active() const noexcept { return dm_ && dm_->IBTR.InTransaction(); }

ImportSession::ImportSession(Dialogs& dialogs) : ImportSession(dialogs, FbClient::DefaultLibraryName()) {}

ImportSession::ImportSession(Dialogs& dialogs, const std::string& clientLibrary)
    : dm_(std::make_unique<TDM1>(dialogs, clientLibrary)) {
    // A row locked by another connection refuses its line after a while instead
    // of holding the import without a word.
    dm_->IBTR.SetLockTimeout(kDefaultLockTimeoutSeconds);
}

ImportSession::~ImportSession() = default;

bool ImportSession::Connect(const ConnectionSettings& settings) {
    return dm_->ConnectDatabase(settings.server, settings.database, settings.charset);
}

const std::string& ImportSession::ConnectFailureCause() const noexcept { return dm_->ConnectFailureCause(); }

bool ImportSession::Connected() const noexcept { return dm_->IBDB.Connected(); }

void ImportSession::Disconnect() noexcept { dm_->DisconnectDatabase(); }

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
    return ImportTransaction(*dm_, dm_->IBTB1.QuotedTableName());
}

void ImportSession::CancelOperation() noexcept { dm_->IBDB.CancelOperation(); }

}  // namespace tabload
