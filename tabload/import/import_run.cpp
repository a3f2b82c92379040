#include "import_run.h"

#include <cstdio>
#include <vector>

#include "ascii.h"
#include "batched_inserts.h"
#include "conversion_errors.h"
#include "csv_field_splitter.h"
#include "csv_line_reader.h"
#include "errors.h"
#include "field_conversion.h"
#include "sql_names.h"
#include "texts.h"

namespace tabload {

namespace {

// The insert fills the table's columns by position, as specified; only a table
// with columns the CSV cannot fill (computed, array) needs the columns named, so
// that those take their defaults. Marker k stands for column k of the column list.
std::vector<std::string> InsertStatement(const std::string& table, const ColumnList& columns,
                                         const std::vector<std::size_t>& filled, int dialect, bool nameColumns) {
    std::vector<std::string> lines{"Insert Into " + table};
    if (nameColumns) {
        std::string names = "  (";
        for (std::size_t j = 0; j < filled.size(); ++j) {
            if (j) names += ", ";
            names += TableNameForSql(columns[filled[j]].name, dialect);
        }
        lines.push_back(names + ")");
    }
    lines.emplace_back("Values              ");
    lines.emplace_back("(                   ");
    for (std::size_t j = 0; j < filled.size(); ++j) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "  :DATA%.2zu%s", filled[j] + 1, j + 1 < filled.size() ? "," : "");
        lines.emplace_back(marker);
    }
    lines.emplace_back(")                   ");
    return lines;
}

// Dialect 1 writes names unquoted: the first column whose stored name that would
// change, or nullptr.
const TFieldDef* FirstNameNotWritableUnquoted(const ColumnList& columns, const std::vector<std::size_t>& filled) {
    for (const std::size_t c : filled)
        if (!WritableUnquoted(columns[c].name)) return &columns[c];
    return nullptr;
}

}  // namespace

ImportRun::ImportRun(ImportSession& session, Dialogs& dialogs, ImportProgress& progress,
                     const RegionalSettings& settings, ImportListener* listener)
    : session_(session), dialogs_(dialogs), progress_(progress), settings_(settings), listener_(listener) {}

ImportResult ImportRun::Run(const ImportRequest& request) {
    // Not guarded: a table that cannot be opened is the caller's to report.
    ImportTransaction transaction = session_.BeginImport(request.tableName);
    const ColumnList& columns = transaction.Columns();
    const std::size_t columnCount = columns.size();
    std::vector<std::size_t> filled;  // the columns a field is written to
    for (std::size_t c = 0; c < columnCount; ++c)
        if (!columns[c].computed) filled.push_back(c);
    const bool nameColumns = filled.size() < columnCount || transaction.HasColumnsWithoutFieldType();

    ImportResult result;
    try {
        // Written as the table was opened, so a name from the database can only name a table.
        const std::string& table = transaction.TableSqlName();
        const int dialect = transaction.SQLDialect();
        // The blocks' inputs take their types from the named columns.
        bool blocksPossible = true;
        if (dialect == 1) {
            if (const TFieldDef* column = FirstNameNotWritableUnquoted(columns, filled)) {
                if (nameColumns) {
                    throw EDatabaseError("column " + column->name +
                                         ": dialect 1 cannot name it without quotes, and this table's insert must "
                                         "name its columns (it has computed or array columns); use dialect 3");
                }
                blocksPossible = false;
            }
        }
        if (!request.append) {
            transaction.SetStatement({"Delete from " + table});
            try {
                transaction.Execute();
            } catch (const EDatabaseError& e) {
                // The server's words for a row another transaction holds (or changed
                // meanwhile) do not say "lock"; the user needs to know which it was.
                const std::string text = e.what();
                if (e.concernsDatabase() || (text.find("update conflicts") == std::string::npos &&
                                             text.find("lock") == std::string::npos))
                    throw;
                throw EDatabaseError("the old rows cannot be deleted: a row is locked by another transaction\n" + text,
                                     false, e.call());
            }
        }
        transaction.SetStatement(InsertStatement(table, columns, filled, dialect, nameColumns));
        std::vector<std::string> columnNames;
        std::size_t rowMessageBytes = 0;
        for (const std::size_t c : filled) {
            columnNames.push_back(TableNameForSql(columns[c].name, transaction.SQLDialect()));
            rowMessageBytes += static_cast<std::size_t>(columns[c].size) + 8;  // value, NULL flag, alignment
        }

        const FieldConverter converter(settings_);
        FieldList fields;
        std::string line;  // one record: a line, or more when a quoted field holds line breaks

        // Taken before the count: any change after it shows at the end of the reading pass.
        const FileStamp counted = FileStampOf(request.csvPath);
        // Both passes read records alike; a record is numbered by its first line,
        // the lines counted from after the header as before.
        std::int64_t headerLines = 0;
        auto recordTooLong = [&](const ECsvRecordTooLong& e) {
            return EInOutError("行: " + std::to_string(e.FirstLine() - headerLines + 1) + ": " + e.what());
        };
        std::int64_t recordCount = 0;
        try {
            CsvLineReader counter(request.csvPath);
            if (request.header) headerLines = counter.ReadRecord(line);
            recordCount = counter.CountRemainingRecords();
        } catch (const ECsvRecordTooLong& e) {
            throw recordTooLong(e);
        }
        CsvLineReader reader(request.csvPath);
        if (request.header) {
            reader.ReadRecord(line);
            if (listener_) listener_->HeaderRead(line);
        }

        // The embedded engine has no round trip to save: measured, blocks were no
        // faster there, and slower while lines are refused.
        // Nor where a trigger acts outside the transaction: a refused line would act twice.
        const std::size_t rowsPerCall =
            !blocksPossible ||
                    (request.rowsPerCall == 0 && (session_.Embedded() || transaction.TriggersActOutsideTransaction()))
                ? 1
                : request.rowsPerCall;
        BatchedInserts inserts(
            transaction, std::move(columnNames), rowMessageBytes, rowsPerCall,
            [&](std::int64_t number, std::string_view raw, std::string_view cause) {
                RefuseLine(number, raw, cause, result);
            },
            nameColumns);
        std::int64_t nextLine = 0;  // the first physical line of the next record, after the header
        for (std::int64_t r = 0; r < recordCount; ++r) {
            progress_.SetPositionImmediate(static_cast<int>(r * 100 / recordCount));
            progress_.ProcessPendingEvents();
            const std::int64_t number = nextLine + 1;
            try {
                try {
                    nextLine += reader.ReadCountedRecord(line);
                } catch (const ECsvRecordTooLong& e) {
                    throw recordTooLong(e);
                }
                if (IsBlankLine(line)) continue;

                SplitFields(line, fields);
                PadFields(fields, columnCount);
                const std::span<ParamValue> values = inserts.NextValues();
                std::size_t j = 0;
                try {
                    for (; j < filled.size(); ++j)
                        converter.Convert(fields[filled[j]], columns[filled[j]].type, values[j]);
                } catch (const EInvalidInteger& e) {
                    // Refused before it reaches the database: after the lines before it.
                    inserts.Flush();
                    RefuseLine(number, line, e.what(), result);
                    continue;
                } catch (const EConvertError& e) {
                    // The run fails here; say where, in a file of a million lines.
                    throw EConvertError("行: " + std::to_string(number) + ", 列 " + columns[filled[j]].name + ": " +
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
        // Lines added after the count would be left out without a word.
        if (!reader.AtEnd() || reader.Stamp() != counted)
            throw EInOutError("Cannot read file \"" + request.csvPath +
                              "\": it changed during the import (it is not as it was when its lines were counted)");
        reader.Close();

        if (listener_) listener_->BeforeCommit();
        if (request.dryRun)
            transaction.Rollback();
        else
            transaction.Commit();
        result.completed = true;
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
    // The commit decided the outcome: a stop asked for from now on changes nothing.
    progress_.SetPositionImmediate(100);
    try {
        progress_.ProcessPendingEvents();
    } catch (const EAbort&) {
    }
    dialogs_.ShowMessage(texts::kCompleted, texts::kConfirmCaption, MessageIcon::Information,
                         MessageOwner::MainWindow);
    return result;
}

void ImportRun::ReportFailure(std::string_view cause) {
    dialogs_.ShowMessage(texts::kRunFailed, texts::kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
    if (listener_) listener_->RunFailed(cause);
}

void ImportRun::RefuseLine(std::int64_t lineNumber, std::string_view rawLine, std::string_view cause,
                           ImportResult& result) {
    ++result.refusedLines;
    dialogs_.ShowMessage(texts::LineRefused(lineNumber), texts::kErrorCaption, MessageIcon::Error,
                         MessageOwner::MainWindow);
    if (listener_) listener_->LineRefused(lineNumber, rawLine, cause);
}

}  // namespace tabload
