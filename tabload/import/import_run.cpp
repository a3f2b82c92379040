#include "import_run.h"

#include <algorithm>
#include <vector>

#include "ascii.h"
#include "batched_inserts.h"
#include "column_choice.h"
#include "conversion_errors.h"
#include "csv_record_source.h"
#include "error_codes.h"
#include "errors.h"
#include "field_conversion.h"
#include "import_sql.h"
#include "sql_names.h"
#include "texts.h"

namespace tabload {

struct ImportRun::InsertPlan {
    InsertTarget target;               // both insert texts are written from it
    std::vector<std::size_t> filled;   // the columns a field is written to
    std::vector<std::size_t> fields;   // for each of them, the field it takes
    std::size_t fieldCount = 0;        // a shorter line is padded to this many fields
};

namespace {

// Dialect 1 writes names unquoted: the first column whose stored name that would
// change, or nullptr.
const TFieldDef* FirstNameNotWritableUnquoted(const ColumnList& columns, const std::vector<std::size_t>& filled) {
    for (const std::size_t c : filled)
        if (!WritableUnquoted(columns[c].name)) return &columns[c];
    return nullptr;
}

// Where the file's characters start: the bytes are in the client character set
// the session connected with, and the server reads them so.
CharacterStepping SteppingOf(const ImportSession& session) {
    return CharacterStepping::ForCharset(session.ClientCharset());
}

// The names that pick the columns: the header line's, read before the table is
// opened, or the request's own.
std::vector<std::string> NamesGiven(const ImportRequest& request, CsvRecordSource& source) {
    if (!request.matchHeader) return request.columnNames;
    std::optional<std::vector<std::string>> names = source.ReadHeaderNames();
    if (!names) throw EColumnChoice("the file has no header line");
    return std::move(*names);
}

// The table's column a refusal names (a NOT NULL or CHECK violation), else empty.
std::string_view TableColumn(std::string_view name, const ColumnList& columns) {
    if (name.empty()) return {};
    for (const TFieldDef& column : columns)
        if (column.name == name) return column.name;
    return {};
}

}  // namespace

ImportRun::ImportRun(ImportSession& session, Dialogs& dialogs, ImportProgress& progress,
                     const RegionalSettings& settings, ImportListener* listener, const StopRequest* stop)
    : session_(session), dialogs_(dialogs), progress_(progress), settings_(settings), listener_(listener),
      stop_(stop) {}

ImportResult ImportRun::Run(const ImportRequest& request) {
    // Not guarded: a table that cannot be opened, and names that pick no columns,
    // are the caller's to report. Both are found before anything is done.
    if (session_.SQLDialect() == 1) {
        // Found before anything is done, and reported as the run's failure.
        if (const std::string why = Dialect1CannotNameTable(request.tableName); !why.empty()) {
            ReportFailure(why);
            return {};
        }
    }
    lastStraw_.reset();
    const bool byName = request.matchHeader || !request.columnNames.empty();
    CsvRecordSource source(request.csvPath, request.header, request.delimiter, SteppingOf(session_));
    const std::vector<std::string> names = byName ? NamesGiven(request, source) : std::vector<std::string>();
    ImportTransaction transaction = session_.BeginImport(request.tableName);
    std::vector<std::size_t> chosen;
    if (byName) chosen = ChooseColumns(transaction.Columns(), names, transaction.SQLDialect());
    ImportResult result;
    try {
        const InsertPlan plan = PlanInsert(transaction, byName ? &chosen : nullptr);
        if (!request.append) DeleteOldRows(transaction, plan);
        transaction.SetStatement(LineInsertSql(plan.target));
        source.Count();
        InsertRecords(transaction, plan, request, source, result);
        Commit(transaction, request);
        result.completed = true;
    } catch (const ECommitOutcomeUnknown& e) {
        result.commitOutcomeUnknown = true;
        ReportCommitOutcomeUnknown(DiagnosticText(e));
        return result;
    } catch (const std::exception& e) {
        ReportFailure(DiagnosticText(e));
    } catch (...) {
        ReportFailure("unknown error");
    }
    if (!result.completed) {
        // After the message; also when showing it failed, as the transaction goes away.
        transaction.Rollback();
        return result;
    }
    ReportCompleted();
    return result;
}

ImportRun::InsertPlan ImportRun::PlanInsert(ImportTransaction& transaction,
                                            const std::vector<std::size_t>* chosen) const {
    const ColumnList& columns = transaction.Columns();
    const int dialect = transaction.SQLDialect();
    InsertPlan plan;
    // Chosen by name, field i fills the i-th chosen column; otherwise field c
    // fills column c, and a computed column's field is passed over.
    if (chosen) {
        plan.filled = *chosen;
        for (std::size_t i = 0; i < chosen->size(); ++i) plan.fields.push_back(i);
    } else {
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (!columns[c].computed) plan.filled.push_back(c);
        plan.fields = plan.filled;
    }
    for (const std::size_t c : plan.filled) plan.target.columns.push_back(TableNameForSql(columns[c].name, dialect));
    plan.fieldCount = chosen ? chosen->size() : columns.size();
    // Written as the table was opened, so a name from the database can only name a table.
    plan.target.table = transaction.TableSqlName();
    plan.target.nameColumns =
        chosen || plan.filled.size() < columns.size() || transaction.HasColumnsWithoutFieldType();
    if (dialect == 1 && plan.target.nameColumns) {
        if (const TFieldDef* column = FirstNameNotWritableUnquoted(columns, plan.filled)) {
            throw EDatabaseError("column " + column->name +
                                 ": dialect 1 cannot name it without quotes, and this table's insert must "
                                 "name its columns (it has computed or array columns); use dialect 3");
        }
    }
    return plan;
}

void ImportRun::DeleteOldRows(ImportTransaction& transaction, const InsertPlan& plan) {
    transaction.SetStatement(DeleteRowsSql(plan.target.table));
    try {
        transaction.Execute();
    } catch (const EDatabaseError& e) {
        // The server's words for a row another transaction holds (or changed
        // meanwhile) do not say "lock"; the user needs to know which it was.
        if (e.concernsDatabase() || !RowLockedByAnother(e.codes())) throw;
        throw EDatabaseError(std::string("the old rows cannot be deleted: a row is locked by another transaction\n") +
                                 e.what(),
                             false, e.call(), e.codes());
    }
}

void ImportRun::InsertRecords(ImportTransaction& transaction, const InsertPlan& plan, const ImportRequest& request,
                              CsvRecordSource& source, ImportResult& result) {
    const ColumnList& columns = transaction.Columns();
    const FieldConverter converter(settings_);
    // However the pass ends, the file is let go before the outcome is shown.
    struct Closing {
        CsvRecordSource& source;
        ~Closing() { source.Close(); }
    } closing{source};
    if (const std::optional<std::string_view> header = source.StartReading(); header && listener_)
        listener_->HeaderRead(*header);
    BatchedInserts inserts(transaction, session_, plan.target, plan.filled, request.rowsPerCall,
                           [&](std::int64_t number, std::string_view raw, std::string_view column,
                               std::string_view cause) {
                               return RefuseLine(request, number, raw, TableColumn(column, columns), cause, result);
                           });
    if (inserts.BlocksMayDiffer() && listener_) listener_->BlocksMayDiffer(*inserts.BlocksMayDiffer());
    std::int64_t tried = 0;  // lines converted, or refused trying
    while (source.RecordsLeft() > 0) {
        progress_.SetPositionImmediate(static_cast<int>(source.RecordsRead() * 100 / source.Records()));
        progress_.ProcessPendingEvents();
        CheckStop();
        try {
            const CsvRecord& record = source.Next();
            result.linesRead = source.LinesTaken();
            if (IsBlankLine(record.raw)) continue;
            ++tried;

            const FieldList& fields = source.Fields(plan.fieldCount);
            const std::span<ParamValue> values = inserts.NextValues();
            std::size_t j = 0;
            std::optional<std::string> notAnInteger;
            try {
                for (; j < plan.filled.size(); ++j) {
                    const std::string_view field = fields[plan.fields[j]];
                    if (request.emptyAsNull && field.empty())
                        values[j] = NullValue{};
                    else
                        converter.Convert(field, columns[plan.filled[j]].type, values[j]);
                }
            } catch (const EInvalidInteger& e) {
                notAnInteger = e.what();
            } catch (const EConvertError& e) {
                // The run fails here; say where, in a file of a million lines.
                throw EConvertError("行: " + std::to_string(record.number) + ", 列 " + columns[plan.filled[j]].name +
                                    ": " + e.what());
            }
            if (notAnInteger) {
                // Refused before it reaches the database: after the lines before it,
                // unless one of them stopped the run.
                inserts.Flush();
                if (!lastStraw_)
                    RefuseLine(request, record.number, record.raw, columns[plan.filled[j]].name, *notAnInteger, result);
            } else {
                inserts.Add(record.number, record.raw);
            }
        } catch (const EDatabaseError&) {
            throw;  // the connection or the database failed while sending
        } catch (...) {
            // This line fails the run: the lines before it still go first, with
            // their refusals, as they would one by one.
            inserts.Flush();
            StopIfTooManyRefused(request, result);
            throw;
        }
        StopIfTooManyRefused(request, result);
    }
    inserts.Flush();
    StopIfTooManyRefused(request, result);
    result.insertCalls = inserts.Calls();
    result.insertedLines = tried - result.refusedLines;
    source.Finish();
}

void ImportRun::Commit(ImportTransaction& transaction, const ImportRequest& request) {
    CheckStop();  // the last point at which a stop is heard
    if (listener_) listener_->BeforeCommit();
    if (request.dryRun)
        transaction.Rollback();
    else
        transaction.Commit();
}

void ImportRun::CheckStop() const {
    if (stop_) stop_->ThrowIfAsked();
}

void ImportRun::ReportCompleted() {
    // The commit decided the outcome: a stop asked for from now on changes nothing.
    progress_.SetPositionImmediate(100);
    progress_.ProcessPendingEvents();
    dialogs_.ShowMessage(texts::kCompleted, texts::kConfirmCaption, MessageIcon::Information,
                         MessageOwner::MainWindow);
}

void ImportRun::ReportFailure(std::string_view cause) {
    dialogs_.ShowMessage(texts::kRunFailed, texts::kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
    if (listener_) listener_->RunFailed(cause);
}

void ImportRun::ReportCommitOutcomeUnknown(std::string_view cause) {
    dialogs_.ShowMessage(texts::kCommitOutcomeUnknown, texts::kErrorCaption, MessageIcon::Error,
                         MessageOwner::MainWindow);
    if (listener_) listener_->CommitOutcomeUnknown(cause);
}

bool ImportRun::RefuseLine(const ImportRequest& request, std::int64_t lineNumber, std::string_view rawLine,
                           std::string_view column, std::string_view cause, ImportResult& result) {
    ++result.refusedLines;
    dialogs_.ShowMessage(texts::LineRefused(lineNumber), texts::kErrorCaption, MessageIcon::Error,
                         MessageOwner::MainWindow);
    if (listener_) listener_->LineRefused(lineNumber, rawLine, column, cause);
    if (!request.maxRefused || result.refusedLines <= *request.maxRefused) return true;
    lastStraw_ = LastStraw{lineNumber, lineNumber + std::count(rawLine.begin(), rawLine.end(), '\n')};
    return false;
}

void ImportRun::StopIfTooManyRefused(const ImportRequest& request, ImportResult& result) const {
    if (!lastStraw_) return;
    // Refusals come in file order, in blocks as one by one, so the line that
    // goes over the limit is the same either way, and nothing after it was
    // sent: the run got as far as that line.
    result.linesRead = lastStraw_->lastLine;
    throw ETooManyRefused("行: " + std::to_string(lastStraw_->number) + ": " + std::to_string(result.refusedLines) +
                          (result.refusedLines == 1 ? " line was" : " lines were") + " refused, more than the " +
                          std::to_string(*request.maxRefused) + " allowed; this line was the last straw");
}

}  // namespace tabload
