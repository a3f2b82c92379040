#include "import_transaction.h"

#include <utility>

#include "insert_effects.h"
#include "result_row.h"
#include "sql_names.h"

namespace tabload {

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

void ImportTransaction::RunStatement::Unprepare() noexcept {
    binder.reset();
    statement.Drop();
}

ImportTransaction::ImportTransaction(Session& session, OpenedTable table, std::string tableSqlName)
    : session_(&session), table_(std::move(table)), tableSqlName_(std::move(tableSqlName)) {
    session_->Track(nullptr, this);
}

ImportTransaction::ImportTransaction(ImportTransaction&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), table_(std::move(other.table_)),
      tableSqlName_(std::move(other.tableSqlName_)), run_(std::move(other.run_)), batches_(std::move(other.batches_)) {
    if (session_) session_->Track(&other, this);
}

ImportTransaction::~ImportTransaction() {
    Rollback();
    // The statements go with the members, while the connection is still there.
    if (session_) session_->Track(this, nullptr);
}

int ImportTransaction::SQLDialect() const noexcept { return session_->Dialect(); }

void ImportTransaction::ThrowUnlessActive() const {
    if (!Active()) throw EDatabaseError("Transaction is not active");
}

void ImportTransaction::SetStatement(std::string sql) {
    run_.Unprepare();
    run_.sql = std::move(sql);
}

void ImportTransaction::Execute(std::span<const ParamValue> values) {
    ThrowUnlessActive();
    if (run_.sql.empty()) throw EDatabaseError("SQL statement is empty");
    const int dialect = session_->Dialect();
    Attachment& attachment = session_->Connection();
    TransactionHandle& transaction = session_->Transaction();
    if (!run_.statement.prepared() || !run_.binder) {
        // Prepared once per text; anything short of a full preparation is dropped.
        try {
            run_.statement.Prepare(attachment, transaction, run_.sql, dialect);
            ParamBinder binder(run_.statement.DescribeInput(dialect));
            if (binder.count() != static_cast<int>(values.size()))
                throw EDatabaseError("The statement's parameters do not match its values");
            run_.binder.emplace(std::move(binder));
        } catch (const EDatabaseError& e) {
            run_.Unprepare();
            // A statement the server will not prepare is no fault of the line's
            // values: no line could go in, so it fails the run.
            throw EDatabaseError(e.what(), /*concernsDatabase=*/true, {}, e.codes());
        } catch (...) {
            run_.Unprepare();
            throw;
        }
    }
    BindAll(*run_.binder, values, dialect, attachment, transaction);
    run_.statement.Execute(transaction, dialect, values.empty() ? nullptr : run_.binder->input());
}

bool ImportTransaction::PrepareBatch(const std::string& sql) {
    ThrowUnlessActive();
    if (batches_.contains(sql)) return true;
    const int dialect = session_->Dialect();
    try {
        Statement statement;
        statement.Prepare(session_->Connection(), session_->Transaction(), sql, dialect);
        if (statement.output().count() > 0) {
            // The first value comes back as text, whatever its type.
            XSQLVAR& first = statement.output().var(0);
            first.sqltype = SQL_VARYING | 1;
            first.sqlscale = 0;
            first.sqllen = 32;
        }
        ParamBinder binder(statement.DescribeInput(dialect));
        batches_.emplace(sql, BatchStatement{std::move(statement), std::move(binder)});
        return true;
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return false;
    }
}

ImportTransaction::BatchRun ImportTransaction::ExecuteBatch(const std::string& sql,
                                                            std::span<const ParamValue> values) {
    ThrowUnlessActive();
    const auto found = batches_.find(sql);
    if (found == batches_.end()) throw EDatabaseError("The statement is not prepared");
    auto& [statement, binder] = found->second;
    TransactionHandle& transaction = session_->Transaction();
    const int dialect = session_->Dialect();
    // The client sends the execution with the first fetch and the close with the
    // next call: one round trip for the block and its one row.
    const ResultRow row(statement.output());
    BatchRun run;
    bool opened = false;
    try {
        // A value its input cannot take fails here, before the server.
        BindAll(binder, values, dialect, session_->Connection(), transaction);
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
    ThrowUnlessActive();
    const int dialect = session_->Dialect();
    const std::string stored = dialect == 1 ? TableNameForSql(table_.name, 1) : table_.name;
    return tabload::EffectSeenWhenAnInsertRunsTwice(session_->Connection(), session_->Transaction(), stored, dialect);
}

void ImportTransaction::Commit() {
    ThrowUnlessActive();
    session_->CommitUncancelled();
}

void ImportTransaction::Rollback() noexcept {
    if (session_) session_->RollbackOrAbandon();
}

bool ImportTransaction::Active() const noexcept { return session_ && session_->Transaction().active(); }

void ImportTransaction::DropStatements() noexcept {
    run_.Unprepare();
    batches_.clear();
}

}  // namespace tabload
