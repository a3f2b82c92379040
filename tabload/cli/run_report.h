#pragma once
// The JSON report of tabload-cli (--report): one document that says what the
// run was told and what came of it, for scripts. Written as the rejects file
// is: beside its place under a temporary name (each refused line as it comes),
// renamed over its place at the end, whatever the outcome; a device or a FIFO
// is written in place. Its shape is report.schema.json.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "import_run.h"
#include "output_file.h"
#include "run_outcome.h"

namespace tabload {

class RunReport {
public:
    /// Checks the place and opens the file before anything is done (EInOutError
    /// as for the rejects file), and writes what the options are. The clock starts here.
    RunReport(const CliOptions& options, const std::vector<std::string>& protectedPaths, std::string_view version);

    /// Written at once: a failed write fails the run (EInOutError naming the report).
    void LineRefused(std::int64_t lineNumber, std::string_view column, std::string_view cause);
    /// Why the run failed, or why it never began (the last cause given is kept).
    void Failed(std::string_view cause) { failure_ = std::string(cause); }
    /// What the import run counted.
    void Ran(const ImportResult& result) { result_ = result; }
    /// Whether the link to the server is encrypted; nothing when it cannot be said.
    void LinkEncrypted(std::optional<bool> encrypted) { wireEncrypted_ = encrypted; }

    /// Before the commit: the report can still take its place (EInOutError when not).
    void ReadyToPlace();

    /// Writes the outcome and puts the report in its place. False when it could
    /// not be: the whole report is then in TemporaryPath() when that is not
    /// empty, else nothing was written to its place (no part of a report is
    /// ever left there) and WhyNotWritten() says why.
    bool Finish(RunOutcome outcome);
    const std::string& TemporaryPath() const noexcept { return file_.TemporaryPath(); }
    const std::string& WhyNotWritten() const noexcept { return file_.WhyNotWritten(); }

private:
    OutputFile file_;
    bool dryRun_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t refusedWritten_ = 0;
    std::string failure_;
    ImportResult result_;
    std::optional<bool> wireEncrypted_;
};

}  // namespace tabload
