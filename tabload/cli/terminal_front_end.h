#pragma once
// tabload-cli's side of the import: messages and causes on standard error, a
// progress bar when standard error is a terminal, refused lines to the rejects file.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "dialogs.h"
#include "import_run.h"
#include "rejects_file.h"
#include "run_report.h"

namespace tabload {

class TerminalFrontEnd : public Dialogs, public ImportProgress, public ImportListener {
public:
    /// `credentials` answer the login prompt; refused lines go to `rejects` when given.
    TerminalFrontEnd(Credentials credentials, RejectsFile* rejects, std::FILE* err = stderr);

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                     MessageOwner owner) override;
    std::optional<Credentials> AskLogin(std::string_view databaseName, std::string_view userName) override;
    std::optional<std::string> AskOpenFile(const OpenFileRequest& request) override;

    void SetPositionImmediate(int percent) override;
    /// A terminal has no events to handle.
    void ProcessPendingEvents() override {}

    void HeaderRead(std::string_view rawLine) override;
    void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                     std::string_view cause) override;
    void BlocksMayDiffer(std::string_view why) override;
    void RunFailed(std::string_view cause) override;
    void CommitOutcomeUnknown(std::string_view cause) override;
    /// The refused lines must be able to take their place, or the run fails.
    void BeforeCommit() override;

    /// Prints a cause under the message before it, each of its lines indented by two spaces.
    void PrintCause(std::string_view cause);

    /// Refused lines are put in the rejects file's place only when the run
    /// committed; a failed run leaves no rejects file.
    void FinishRejects(bool committed);

    /// Refused lines and the run's failure go to `report` too, when given.
    void SetReport(RunReport* report) noexcept { report_ = report; }

private:
    void ClearBar();
    // One write per message: standard error is unbuffered. A write that fails (a
    // closed pipe) is left at that: messages never change the outcome.
    void Emit(const std::string& text);

    Credentials credentials_;
    RejectsFile* rejects_;
    RunReport* report_ = nullptr;
    std::FILE* err_;
    bool drawBar_;
    bool barShown_ = false;
    int lastPercent_ = -1;
};

}  // namespace tabload
