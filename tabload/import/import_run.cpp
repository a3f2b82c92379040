#include "import_run.h"

#include <cstdio>
#include <vector>

#include "conversion_errors.h"
#include "csv_field_splitter.h"
#include "csv_line_reader.h"
#include "field_conversion.h"

namespace tabload {

namespace {

constexpr const char* kCompletedText = "完了しました。";
constexpr const char* kCompletedCaption = "確認";
constexpr const char* kFailedText = "CSVファイルのインポートに失敗しました。";
constexpr const char* kErrorCaption = "エラー";

std::string LineRefusedText(std::int64_t lineNumber) {
    char text[96];
    std::snprintf(text, sizeof text, "行: %lld で読み込みエラーが発生しました。", static_cast<long long>(lineNumber));
    return text;
}

// The insert names the columns it fills, in table order, so that columns the
// CSV cannot fill (computed, array) take their defaults. Marker k stands for
// column k of the column list.
void BuildInsert(TIBQuery& query, const std::string& table, const std::vector<TFieldDef>& columns,
                 const std::vector<std::size_t>& filled, int dialect) {
    query.ClearSQL();
    query.AddSQL("Insert Into " + table);
    std::string names = "  (";
    for (std::size_t j = 0; j < filled.size(); ++j) {
        if (j) names += ", ";
        names += TableNameForSql(columns[filled[j]].name, dialect);
    }
    query.AddSQL(names + ")");
    query.AddSQL("Values              ");
    query.AddSQL("(                   ");
    for (std::size_t j = 0; j < filled.size(); ++j) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "  :DATA%.2zu%s", filled[j] + 1, j + 1 < filled.size() ? "," : "");
        query.AddSQL(marker);
    }
    query.AddSQL(")                   ");
}

}  // namespace

ImportRun::ImportRun(TDM1& dm, Dialogs& dialogs, ImportProgress& progress, const RegionalSettings& settings,
                     ImportListener* listener)
    : dm_(dm), dialogs_(dialogs), progress_(progress), settings_(settings), listener_(listener) {}

ImportResult ImportRun::Run(const ImportRequest& request) {
    // Not guarded: a table that cannot be opened is the caller's to report.
    dm_.IBTB1.TableName = request.tableName;
    dm_.IBTB1.Open();
    const std::vector<TFieldDef>& columns = dm_.IBTB1.FieldDefs();
    const std::size_t columnCount = columns.size();
    std::vector<std::size_t> filled;  // the columns a field is written to
    for (std::size_t c = 0; c < columnCount; ++c)
        if (!columns[c].computed) filled.push_back(c);
    if (!dm_.IBTR.InTransaction()) dm_.OpenImportTransaction();

    ImportResult result;
    try {
        TIBQuery& query = dm_.IBQR1;
        // Written as the table was opened, so a name from the database can only name a table.
        const std::string table = dm_.IBTB1.QuotedTableName();
        if (!request.append) {
            query.ClearSQL();
            query.AddSQL("Delete from " + table);
            query.ExecSQL();
        }
        BuildInsert(query, table, columns, filled, dm_.IBDB.SQLDialect());

        const FieldConverter converter(settings_);
        FieldList fields;
        std::string line;

        std::int64_t lineCount = CsvLineReader::CountLines(request.csvPath);
        CsvLineReader reader(request.csvPath);
        if (request.header) {
            reader.ReadLine(line);
            --lineCount;
            if (listener_) listener_->HeaderRead(line);
        }

        for (std::int64_t i = 0; i < lineCount; ++i) {
            progress_.SetPositionImmediate(static_cast<int>(i * 100 / lineCount));
            progress_.ProcessPendingEvents();
            reader.ReadCountedLine(line);
            if (IsBlankLine(line)) continue;

            SplitFields(line, fields);
            PadFields(fields, columnCount);
            try {
                for (std::size_t j = 0; j < filled.size(); ++j)
                    converter.Convert(fields[filled[j]], columns[filled[j]].type, query.Param(static_cast<int>(j)));
                query.ExecSQL();
            } catch (const EInvalidInteger& e) {
                RefuseLine(i + 1, line, e.what(), result);
            } catch (const EDatabaseError& e) {
                // A lost connection or a read-only database is no fault of the line.
                if (e.concernsDatabase()) throw;
                RefuseLine(i + 1, line, e.what(), result);
            }
        }
        reader.Close();

        dm_.CommitIfActive();
        progress_.SetPositionImmediate(100);
        progress_.ProcessPendingEvents();
        dialogs_.ShowMessage(kCompletedText, kCompletedCaption, MessageIcon::Information, MessageOwner::MainWindow);
        result.completed = true;
        return result;
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("unknown error");
    }
    result.completed = false;
    return result;
}

void ImportRun::ReportFailure(std::string_view cause) {
    // The rollback happens after the message, also when showing it fails.
    struct RollbackOnExit {
        TDM1& dm;
        ~RollbackOnExit() {
            try {
                dm.RollbackIfActive();
            } catch (...) {
                // Never let the disconnect commit what a failed run did.
                dm.IBTR.Abandon();
            }
        }
    } rollback{dm_};
    dialogs_.ShowMessage(kFailedText, kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
    if (listener_) listener_->RunFailed(cause);
}

void ImportRun::RefuseLine(std::int64_t lineNumber, std::string_view rawLine, std::string_view cause,
                           ImportResult& result) {
    ++result.refusedLines;
    dialogs_.ShowMessage(LineRefusedText(lineNumber), kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
    if (listener_) listener_->LineRefused(lineNumber, rawLine, cause);
}

}  // namespace tabload
