#include "import_run.h"

#include <algorithm>
#include <vector>

#include "ascii.h"
#include "batched_inserts.h"
#include "column_choice.h"
#include "conversion_errors.h"
#include "csv_field_splitter.h"
#include "csv_line_reader.h"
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
    std::size_t rowMessageBytes = 0;   // one line's values as the server takes them
    bool blocksPossible = true;
};

struct ImportRun::Counted {
    std::int64_t records = 0;
    std::int64_t headerLines = 0;  // physical lines of the header record
    FileStamp stamp;               // taken before the count
};

namespace {

// Dialect 1 writes names unquoted: the first column whose stored name that would
// change, or nullptr.
const TFieldDef* FirstNameNotWritableUnquoted(const ColumnList& columns, const std::vector<std::size_t>& filled) {
    for (const std::size_t c : filled)
        if (!WritableUnquoted(columns[c].name)) return &columns[c];
    return nullptr;
}

// Both passes read records alike; a record is numbered by its first line, the
// lines counted from after the header.
EInOutError RecordTooLong(const ECsvRecordTooLong& e, std::int64_t headerLines) {
    return EInOutError("行: " + std::to_string(e.FirstLine() - headerLines + 1) + ": " + e.what());
}

EInOutError FileChanged(const std::string& csvPath) {
    return EInOutError("Cannot read file \"" + csvPath +
                       "\": it changed during the import (it is not as it was when its lines were counted)");
}

// Where the file's characters start: the bytes are in the client character set
// the session connected with, and the server reads them so.
CharacterStepping SteppingOf(const ImportSession& session) {
    return CharacterStepping::ForCharset(session.ClientCharset());
}

// The header line, read for the names it gives.
std::string NamingHeader(const std::string& csvPath, char delimiter, CharacterStepping stepping) {
    CsvLineReader reader(csvPath);
    reader.SetDelimiter(delimiter);
    reader.SetCharacterStepping(stepping);
    std::string header;
    if (reader.ReadRecord(header) == 0) throw EColumnChoice("the file has no header line");
    return header;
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
    const bool byName = request.matchHeader || !request.columnNames.empty();
    const CharacterStepping stepping = SteppingOf(session_);
    const std::string namingHeader =
        request.matchHeader ? NamingHeader(request.csvPath, request.delimiter, stepping) : std::string();
    ImportTransaction transaction = session_.BeginImport(request.tableName);
    std::vector<std::size_t> chosen;
    if (byName) {
        chosen = ChooseColumns(transaction.Columns(),
                               request.matchHeader ? ColumnNamesOf(namingHeader, request.delimiter, stepping)
                                                   : request.columnNames,
                               transaction.SQLDialect());
    }
    ImportResult result;
    try {
        const InsertPlan plan = PlanInsert(transaction, byName ? &chosen : nullptr);
        if (!request.append) DeleteOldRows(transaction, plan);
        transaction.SetStatement(LineInsertSql(plan.target));
        const Counted counted = CountRecords(request, namingHeader);
        InsertRecords(transaction, plan, request, counted, result);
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
    for (const std::size_t c : plan.filled) {
        plan.target.columns.push_back(TableNameForSql(columns[c].name, dialect));
        plan.rowMessageBytes += static_cast<std::size_t>(columns[c].size) + 8;  // value, NULL flag, alignment
    }
    plan.fieldCount = chosen ? chosen->size() : columns.size();
    // Written as the table was opened, so a name from the database can only name a table.
    plan.target.table = transaction.TableSqlName();
    plan.target.nameColumns =
        chosen || plan.filled.size() < columns.size() || transaction.HasColumnsWithoutFieldType();
    if (dialect == 1) {
        // The blocks' inputs take their types from the named columns.
        if (const TFieldDef* column = FirstNameNotWritableUnquoted(columns, plan.filled)) {
            if (plan.target.nameColumns) {
                throw EDatabaseError("column " + column->name +
                                     ": dialect 1 cannot name it without quotes, and this table's insert must "
                                     "name its columns (it has computed or array columns); use dialect 3");
            }
            plan.blocksPossible = false;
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

ImportRun::Counted ImportRun::CountRecords(const ImportRequest& request, const std::string& namingHeader) {
    Counted counted;
    // Taken before the count: any change after it shows at the end of the reading pass.
    counted.stamp = FileStampOf(request.csvPath);
    std::string header;
    try {
        CsvLineReader counter(request.csvPath);
        counter.SetDelimiter(request.delimiter);
        counter.SetCharacterStepping(SteppingOf(session_));
        if (request.header) counted.headerLines = counter.ReadRecord(header);
        // The names were read before the stamp was taken.
        if (request.matchHeader && header != namingHeader) throw FileChanged(request.csvPath);
        counted.records = counter.CountRemainingRecords();
    } catch (const ECsvRecordTooLong& e) {
        throw RecordTooLong(e, counted.headerLines);
    }
    return counted;
}

void ImportRun::InsertRecords(ImportTransaction& transaction, const InsertPlan& plan, const ImportRequest& request,
                              const Counted& counted, ImportResult& result) {
    const ColumnList& columns = transaction.Columns();
    const FieldConverter converter(settings_);
    FieldList fields;
    std::string line;  // one record: a line, or more when a quoted field holds line breaks
    const CharacterStepping stepping = SteppingOf(session_);
    CsvLineReader reader(request.csvPath);
    reader.SetDelimiter(request.delimiter);
    reader.SetCharacterStepping(stepping);
    if (request.header) {
        reader.ReadRecord(line);
        if (listener_) listener_->HeaderRead(line);
    }

    // In blocks a refused line's insert runs twice, its work undone both times:
    // the automatic choice takes one insert per line where that could show.
    const std::optional<std::string> repeatShows =
        plan.blocksPossible && request.rowsPerCall != 1 ? transaction.EffectSeenWhenAnInsertRunsTwice() : std::nullopt;
    const std::size_t rowsPerCall =
        !plan.blocksPossible || (request.rowsPerCall == 0 && repeatShows) ? 1 : request.rowsPerCall;
    if (rowsPerCall > 1 && repeatShows && listener_) listener_->BlocksMayDiffer(*repeatShows);
    // The embedded engine has no round trip to save: measured, blocks were faster
    // there while lines go in and slower while lines are refused more often than
    // about one in 175, so after a refused line the next lines go one by one.
    constexpr std::size_t kEmbeddedAloneAfterRefusal = 256;
    const std::size_t aloneAfterRefusal =
        request.rowsPerCall == 0 && session_.Embedded() ? kEmbeddedAloneAfterRefusal : 0;
    BatchedInserts inserts(
        transaction, plan.target, plan.rowMessageBytes, rowsPerCall,
        [&](std::int64_t number, std::string_view raw, std::string_view column, std::string_view cause) {
            RefuseLine(request, number, raw, TableColumn(column, columns), cause, result);
        },
        aloneAfterRefusal);
    std::int64_t nextLine = 0;  // the first physical line of the next record, after the header
    std::int64_t tried = 0;     // lines converted, or refused trying
    for (std::int64_t r = 0; r < counted.records; ++r) {
        progress_.SetPositionImmediate(static_cast<int>(r * 100 / counted.records));
        progress_.ProcessPendingEvents();
        CheckStop();
        const std::int64_t number = nextLine + 1;
        try {
            try {
                nextLine += reader.ReadCountedRecord(line);
            } catch (const ECsvRecordTooLong& e) {
                throw RecordTooLong(e, counted.headerLines);
            }
            result.linesRead = nextLine;
            if (IsBlankLine(line)) continue;
            ++tried;

            SplitFields(line, fields, request.delimiter, stepping);
            PadFields(fields, plan.fieldCount);
            const std::span<ParamValue> values = inserts.NextValues();
            std::size_t j = 0;
            try {
                for (; j < plan.filled.size(); ++j) {
                    const std::string_view field = fields[plan.fields[j]];
                    if (request.emptyAsNull && field.empty())
                        values[j] = NullValue{};
                    else
                        converter.Convert(field, columns[plan.filled[j]].type, values[j]);
                }
            } catch (const EInvalidInteger& e) {
                // Refused before it reaches the database: after the lines before it.
                inserts.Flush();
                RefuseLine(request, number, line, columns[plan.filled[j]].name, e.what(), result);
                continue;
            } catch (const EConvertError& e) {
                // The run fails here; say where, in a file of a million lines.
                throw EConvertError("行: " + std::to_string(number) + ", 列 " + columns[plan.filled[j]].name + ": " +
                                    e.what());
            }
            inserts.Add(number, line);
        } catch (const EDatabaseError&) {
            throw;  // the connection or the database failed while sending
        } catch (...) {
            // This line fails the run: the lines before it still go first, with
            // their refusals, as they would one by one.
            inserts.Flush();
            throw;
        }
    }
    inserts.Flush();
    result.insertCalls = inserts.Calls();
    result.insertedLines = tried - result.refusedLines;
    // Lines added after the count would be left out without a word.
    if (!reader.AtEnd() || reader.Stamp() != counted.stamp) throw FileChanged(request.csvPath);
    reader.Close();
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

void ImportRun::RefuseLine(const ImportRequest& request, std::int64_t lineNumber, std::string_view rawLine,
                           std::string_view column, std::string_view cause, ImportResult& result) {
    ++result.refusedLines;
    dialogs_.ShowMessage(texts::LineRefused(lineNumber), texts::kErrorCaption, MessageIcon::Error,
                         MessageOwner::MainWindow);
    if (listener_) listener_->LineRefused(lineNumber, rawLine, column, cause);
    // Refusals come in file order, in blocks as one by one, so the line that
    // goes over the limit is the same either way; nothing after it is sent.
    if (request.maxRefused && result.refusedLines > *request.maxRefused) {
        // Lines after it may have been read into a block: the run got as far as this one.
        result.linesRead = lineNumber + std::count(rawLine.begin(), rawLine.end(), '\n');
        throw ETooManyRefused("行: " + std::to_string(lineNumber) + ": " + std::to_string(result.refusedLines) +
                              (result.refusedLines == 1 ? " line was" : " lines were") +
                              " refused, more than the " + std::to_string(*request.maxRefused) +
                              " allowed; this line was the last straw");
    }
}

}  // namespace tabload
