#pragma once
// What a run of tabload-cli leaves for the user and for scripts: the rejects file
// and the report. It hears the run's refusals and failures, readies both files
// before the commit and finishes both once the outcome is known; it prints only
// where a file could not take its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "forced_end_removal.h"
#include "import_run.h"
#include "rejects_file.h"
#include "run_outcome.h"
#include "run_report.h"

namespace tabload {

class RunRecord final : public ImportListener {
public:
    /// Checks the report's place and opens it (EInOutError as RunReport); first of all,
    /// so that every later outcome is reported.
    void OpenReport(const CliOptions& options, const std::vector<std::string>& protectedPaths,
                    std::string_view version);
    /// Checks the rejects file's place and opens it (EInOutError as RejectsFile).
    void OpenRejects(const std::string& path, const std::vector<std::string>& protectedPaths);

    void HeaderRead(std::string_view rawLine) override;
    /// Written to both files at once: a failed write fails the run.
    void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                     std::string_view cause) override;
    void RunFailed(std::string_view cause) override { Failed(cause); }
    void CommitOutcomeUnknown(std::string_view cause) override { Failed(cause); }
    /// Both files must be able to take their places, or the run fails.
    void BeforeCommit() override;

    /// Why the run failed or never began; the last cause given is kept.
    void Failed(std::string_view cause);
    /// Whether the link to the server is encrypted; nothing when it cannot be said.
    void LinkEncrypted(std::optional<bool> encrypted);
    /// The run's counts. The refused lines take their place at once when the
    /// commit went out or may have (while the connection still stands, so that
    /// nothing after the commit can lose them), else they are removed.
    void RunEnded(const ImportResult& result);

    /// Puts the report in its place with `outcome`; refused lines of a run that
    /// never ended are removed.
    void Finish(RunOutcome outcome);

private:
    void FinishRejects(bool committed);

    std::unique_ptr<RunReport> report_;
    std::optional<ForcedEndRemoval> reportRemoval_;
    std::unique_ptr<RejectsFile> rejects_;
    std::optional<ForcedEndRemoval> rejectsRemoval_;
    bool rejectsFinished_ = false;
};

}  // namespace tabload
