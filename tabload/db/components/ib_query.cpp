/*
 * Runs one SQL text repeatedly with changing values. Each change of the lines goes through
 * Rebuild, which drops the prepared statement, replaces the markers and resets the values, so the
 * text must be complete before parameters are set. ExecSQL then connects and starts a transaction
 * if needed, prepares on first use, binds the values and executes. It does not commit; that is
 * left to the transaction's owner.
 */
#include "ib_query.h"

#include "errors.h"
#include "ib_database.h"
#include "ib_transaction.h"
#include "sql_markers.h"

namespace tabload {

TIBQuery::TIBQuery(TIBDatabase& database, TIBTransaction& transaction)
    : database_(database), transaction_(transaction) {}

void TIBQuery::Unprepare() noexcept {
    binder_.reset();
    statement_.Drop();
}

void TIBQuery::Rebuild() {
    Unprepare();
    std::string whole;
    for (const std::string& line : lines_) {
        whole += line;
        // The line break also keeps the last word of one line from joining the first word of the
        // next.
        whole += "\r\n";
    }
    MarkedStatement marked = ReplaceMarkers(whole);
    text_ = std::move(marked.sql);
    names_ = std::move(marked.names);
    // Every parameter starts as null, so one that is never set is bound as null.
    values_.assign(names_.size(), NullValue{});
}

void TIBQuery::ClearSQL() {
    lines_.clear();
    Rebuild();
}

void TIBQuery::AddSQL(std::string_view line) {
    lines_.emplace_back(line);
    Rebuild();
}

// An index out of range throws std::out_of_range. Values survive ExecSQL, so a caller must set or
// clear each one before the next run or the old value goes in again.
void TIBQuery::SetParam(int i, ParamValue value) { values_.at(i) = std::move(value); }

void TIBQuery::ClearParam(int i) { values_.at(i) = NullValue{}; }

void TIBQuery::ExecSQL() {
    if (lines_.empty()) throw EDatabaseError("SQL statement is empty");
    if (!database_.Connected()) database_.Open();
    if (!transaction_.InTransaction()) transaction_.StartTransaction();
    const int dialect = database_.SQLDialect();
    Attachment& attachment = database_.attachment();
    if (!statement_.prepared() || !binder_) {
        // Prepared once per text; anything short of a full preparation is dropped.
        try {
            statement_.Prepare(attachment, transaction_.handle(), text_, dialect);
            ParamBinder binder(statement_.DescribeInput(dialect));
            if (binder.count() != ParamCount())
                throw EDatabaseError("The statement's parameters do not match its markers");
            // Stored only after the count matched, so Bind below has a slot for each value.
            binder_.emplace(std::move(binder));
        } catch (const EDatabaseError& e) {
            Unprepare();
            // A statement the server will not prepare is no fault of the line's
            // values: no line could go in, so it fails the run.
            throw EDatabaseError(e.what(), /*concernsDatabase=*/true);
        } catch (...) {
            // Other exceptions keep their type; only the half-made preparation is dropped, so the
            // next ExecSQL prepares afresh.
            Unprepare();
            throw;
        }
    }
    for (int i = 0; i < ParamCount(); ++i)
        binder_->Bind(i, values_[i], dialect, attachment, transaction_.handle());
    statement_.Execute(transaction_.handle(), dialect, ParamCount() ? binder_->input() : nullptr);
}

}  // namespace tabload
