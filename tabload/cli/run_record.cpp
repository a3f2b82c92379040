#include "run_record.h"

#include <cstdio>

#include "terminal_text.h"

namespace tabload {

namespace {

// One write: standard error is unbuffered. A write that fails is left at that.
void Note(const std::string& text) {
    const std::string line = "tabload-cli: " + TerminalText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void RunRecord::OpenReport(const CliOptions& options, const std::vector<std::string>& protectedPaths,
                           std::string_view version) {
    report_ = std::make_unique<RunReport>(options, protectedPaths, version);
    reportRemoval_.emplace(&report_->TemporaryPath(), 1);
}

void RunRecord::OpenRejects(const std::string& path, const std::vector<std::string>& protectedPaths) {
    rejects_ = std::make_unique<RejectsFile>(path, protectedPaths);
    rejectsRemoval_.emplace(&rejects_->TemporaryPath(), 0);
}

void RunRecord::HeaderRead(std::string_view rawLine) {
    if (rejects_) rejects_->SetHeader(rawLine);
}

void RunRecord::LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                            std::string_view cause) {
    if (rejects_) rejects_->Add(rawLine);
    if (report_) report_->LineRefused(lineNumber, column, cause);
}

void RunRecord::BeforeCommit() {
    if (rejects_) rejects_->ReadyToPlace();
    if (report_) report_->ReadyToPlace();
}

void RunRecord::Failed(std::string_view cause) {
    if (report_) report_->Failed(cause);
}

void RunRecord::LinkEncrypted(std::optional<bool> encrypted) {
    if (report_) report_->LinkEncrypted(encrypted);
}

void RunRecord::RunEnded(const ImportResult& result) {
    if (report_) report_->Ran(result);
    FinishRejects(result.completed || result.commitOutcomeUnknown);
}

void RunRecord::FinishRejects(bool committed) {
    if (!rejects_ || rejectsFinished_) return;
    rejectsFinished_ = true;
    // Before the temporary name changes: a second signal from now on leaves the file be.
    rejectsRemoval_.reset();
    // The import is committed by now: a rejects file that cannot take its name is
    // reported, not turned into a failure of the run.
    if (!rejects_->Finish(committed)) Note("the refused lines are in " + rejects_->TemporaryPath());
}

void RunRecord::Finish(RunOutcome outcome) {
    FinishRejects(false);
    if (!report_) return;
    if (!report_->Finish(outcome)) {
        // The outcome stands; only the report is missing.
        if (!report_->TemporaryPath().empty())
            Note("the report is in " + report_->TemporaryPath());
        else
            Note(report_->WhyNotWritten());
    }
    reportRemoval_.reset();
}

}  // namespace tabload
