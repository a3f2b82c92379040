#pragma once
// One import of a CSV file into a table: delete (unless appending), one insert
// per non-blank line inside one transaction, refused lines reported by number,
// commit, or rollback when the run as a whole fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_field_splitter.h"
#include "csv_record_source.h"
#include "dialogs.h"
#include "import_session.h"
#include "regional_settings.h"
#include "stop_request.h"

namespace tabload {

struct ImportRequest {
    std::string tableName;  ///< as listed by the session (right-trimmed)
    std::string csvPath;
    bool header = true;     ///< the first line is a header and is not imported
    bool append = true;     ///< keep the table's rows; false deletes them first
    /// Lines sent per call to the database: 0 chooses (many lines per call unless
    /// the table could show a refused line's insert running twice), 1 is one
    /// insert per line, more caps the lines per call whatever the table.
    std::size_t rowsPerCall = 0;
    /// Everything but the commit: the run ends with a rollback (refusals and
    /// messages as a real run's).
    bool dryRun = false;
    // Options of tabload-cli for files from other programs; the wizard keeps these defaults.
    /// The field delimiter, one byte; the quote rules stay as they are.
    char delimiter = kDefaultDelimiter;
    /// An empty field (after the splitter's rules, so also "" and a padded one)
    /// binds NULL whatever its column's type; a field of spaces is converted as ever.
    bool emptyAsNull = false;
    /// When more lines than this have been refused, the run fails at that line
    /// and everything is rolled back; none: no limit.
    std::optional<std::int64_t> maxRefused{};
    /// The table columns the fields fill, field i the i-th named column, instead
    /// of the table's columns by position; columns not named take their defaults.
    /// Empty: by position.
    std::vector<std::string> columnNames{};
    /// The names are those of the header line (`header` must be set).
    bool matchHeader = false;
};

/// Where the run shows its progress (the progress window's bar).
class ImportProgress {
public:
    virtual ~ImportProgress() = default;
    /// 0 to 100; called once per line with the share of lines already handled.
    virtual void SetPositionImmediate(int percent) = 0;
    /// Lets the event loop handle what is pending, without waiting. Never stops
    /// the run: a stop is asked through a StopRequest.
    virtual void ProcessPendingEvents() = 0;
};

/// Optional: hears why lines were refused and why a run failed (the command-line front end).
class ImportListener {
public:
    virtual ~ImportListener() = default;
    /// The header line as read, when the file has one.
    virtual void HeaderRead(std::string_view /*rawLine*/) {}
    /// After the per-line message: the line's number, its bytes as read, the
    /// column whose field was refused when it is known (else empty), and the cause.
    virtual void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                             std::string_view cause) = 0;
    /// Before the first line, when many lines per call were asked for on a table
    /// where they may not give what one insert per line gives, and why.
    virtual void BlocksMayDiffer(std::string_view /*why*/) {}
    /// After the run-failure message.
    virtual void RunFailed(std::string_view cause) = 0;
    /// After the message that the commit's outcome is not known (the connection
    /// was lost while committing): nothing was rolled back by the run.
    virtual void CommitOutcomeUnknown(std::string_view cause) { RunFailed(cause); }
    /// Just before the commit, after the last check of the stop request: the last
    /// point at which an error fails the run and rolls it back (a rejects file
    /// that can no longer be put in place).
    virtual void BeforeCommit() {}
};

struct ImportResult {
    /// Committed (a dry run: rolled back at its end) and "完了しました。" shown.
    /// Decided by the commit: nothing after it changes the outcome.
    bool completed = false;
    /// The connection was lost while committing: committed or not, the database
    /// alone knows. Never rolled back by the run.
    bool commitOutcomeUnknown = false;
    std::int64_t refusedLines = 0;
    std::int64_t insertCalls = 0;  ///< calls to the database for the inserts (blocks count once)
    /// Physical lines after the header that the run got through (blank ones and
    /// each line of a record included): all of them, or up to the end of the
    /// record the run failed at.
    std::int64_t linesRead = 0;
    /// Lines the database took, once every line was sent; 0 when the run failed.
    std::int64_t insertedLines = 0;
};

class ImportRun {
public:
    /// `stop`, when given, is checked before each line and before the commit.
    ImportRun(ImportSession& session, Dialogs& dialogs, ImportProgress& progress, const RegionalSettings& settings,
              ImportListener* listener = nullptr, const StopRequest* stop = nullptr);

    /// Errors while the table is opened and the transaction started leave the run
    /// unhandled (no message of its own), and so do names that pick no columns
    /// (EColumnChoice, before anything is done); everything after that is reported here.
    ImportResult Run(const ImportRequest& request);

private:
    struct InsertPlan;
    // The refused line that took the refusals over the limit: the run ends with it.
    struct LastStraw {
        std::int64_t number;
        std::int64_t lastLine;  // its record's last physical line
    };

    InsertPlan PlanInsert(ImportTransaction& transaction, const std::vector<std::size_t>* chosen) const;
    void DeleteOldRows(ImportTransaction& transaction, const InsertPlan& plan);
    void InsertRecords(ImportTransaction& transaction, const InsertPlan& plan, const ImportRequest& request,
                       CsvRecordSource& source, ImportResult& result);
    void Commit(ImportTransaction& transaction, const ImportRequest& request);
    void CheckStop() const;
    void StopIfTooManyRefused(const ImportRequest& request, ImportResult& result) const;
    void ReportCompleted();
    void ReportFailure(std::string_view cause);
    void ReportCommitOutcomeUnknown(std::string_view cause);
    /// Reports the line; false once more lines were refused than the request allows.
    bool RefuseLine(const ImportRequest& request, std::int64_t lineNumber, std::string_view rawLine,
                    std::string_view column, std::string_view cause, ImportResult& result);

    ImportSession& session_;
    Dialogs& dialogs_;
    ImportProgress& progress_;
    const RegionalSettings& settings_;
    ImportListener* listener_;
    const StopRequest* stop_;
    std::optional<LastStraw> lastStraw_;
};

}  // namespace tabload
