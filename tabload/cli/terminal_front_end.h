#pragma once
// tabload-cli's side of the import on the terminal: messages and causes on
// standard error, a progress bar when standard error is a terminal, the login
// prompt answered with the credentials given. It only prints.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "dialogs.h"
#include "import_run.h"

namespace tabload {

class TerminalFrontEnd : public Dialogs, public ImportProgress, public ImportListener {
public:
    /// `credentials` answer the login prompt.
    explicit TerminalFrontEnd(Credentials credentials, std::FILE* err = stderr);

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                     MessageOwner owner) override;
    std::optional<Credentials> AskLogin(std::string_view databaseName, std::string_view userName) override;
    std::optional<std::string> AskOpenFile(const OpenFileRequest& request) override;

    void SetPositionImmediate(int percent) override;
    /// A terminal has no events to handle.
    void ProcessPendingEvents() override {}

    void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                     std::string_view cause) override;
    void BlocksMayDiffer(std::string_view why) override;
    void RunFailed(std::string_view cause) override;
    void CommitOutcomeUnknown(std::string_view cause) override;

    /// Prints a cause under the message before it, each of its lines indented by two spaces.
    void PrintCause(std::string_view cause);

private:
    void ClearBar();
    // One write per message: standard error is unbuffered. A write that fails (a
    // closed pipe) is left at that: messages never change the outcome.
    void Emit(const std::string& text);

    Credentials credentials_;
    std::FILE* err_;
    bool drawBar_;
    bool barShown_ = false;
    int lastPercent_ = -1;
    int columns_ = -1;  // the terminal's width when the bar was drawn
    std::chrono::steady_clock::time_point widthReadAt_{};
};

}  // namespace tabload
