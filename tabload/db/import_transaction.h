#pragma once
// The one transaction of an import, on the table it was begun for: the table's
// columns, the statement each line runs and the blocks of many lines, prepared
// once and kept while the transaction object lives.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "attachment.h"
#include "errors.h"
#include "opened_table.h"
#include "param_binder.h"
#include "param_value.h"
#include "statement.h"
#include "table_columns.h"
#include "transaction_handle.h"

namespace tabload {

/// Rolled back when it goes away uncommitted, so no caller has to remember that
/// ending the connection would commit it. Its session must outlive it.
class ImportTransaction {
public:
    /// What the transaction uses of the session it runs in (the session itself,
    /// which alone can hand one out).
    class Session {
    public:
        virtual Attachment& Connection() = 0;
        virtual TransactionHandle& Transaction() noexcept = 0;
        virtual int Dialect() const noexcept = 0;
        /// Commits, never cancelled on the way; ECommitOutcomeUnknown as Commit says.
        virtual void CommitUncancelled() = 0;
        /// Rolls back, or gives the transaction up to the server when it refuses.
        virtual void RollbackOrAbandon() noexcept = 0;
        /// `from` is now `to` (nullptr: none), so that the session can drop the
        /// statements before its connection ends. Throws only when adding one.
        virtual void Track(ImportTransaction* from, ImportTransaction* to) = 0;

    protected:
        ~Session() = default;
    };

    /// On `table`, opened in the session's transaction; `tableSqlName` as the
    /// statements write it.
    ImportTransaction(Session& session, OpenedTable table, std::string tableSqlName);
    ImportTransaction(ImportTransaction&& other) noexcept;
    ImportTransaction& operator=(ImportTransaction&&) = delete;
    ~ImportTransaction();

    const ColumnList& Columns() const noexcept { return table_.columns; }
    /// The table has columns that Columns() leaves out (arrays and other types
    /// without a field type).
    bool HasColumnsWithoutFieldType() const noexcept { return table_.untypedColumns; }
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
    /// kept by its text while this object lives. False when the server refuses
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

    /// Drops the prepared statements; they are prepared again when next run.
    /// The session calls it before its connection ends.
    void DropStatements() noexcept;

private:
    // The statement Execute runs: prepared at its first execution, kept until it is replaced.
    struct RunStatement {
        std::string sql;
        Statement statement;
        std::optional<ParamBinder> binder;
        void Unprepare() noexcept;
    };
    struct BatchStatement {
        Statement statement;
        ParamBinder binder;
    };

    void ThrowUnlessActive() const;

    Session* session_;
    OpenedTable table_;
    std::string tableSqlName_;
    RunStatement run_;
    std::map<std::string, BatchStatement, std::less<>> batches_;
};

}  // namespace tabload
