#pragma once
// The program's main sequence: what is answered without a window, then, once the
// application object exists, the data module, the wizard wired together with
// page 1 as the main window, and the event loop.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs.h"
#include "frm_step1.h"
#include "import_session.h"
#include "regional_settings.h"
#include "wizard_flow.h"
#include "wizard_windows.h"

class QWidget;

namespace tabload {

/// What tabload answers before any window: --help and --version on `out` (exit
/// code 0), and the lack of a display on `err` (1), as Qt would abort on it.
/// Nothing when the wizard is to start. `args` as the program received them.
std::optional<int> AnswerWithoutWindows(const std::vector<std::string>& args, std::string_view version,
                                        std::FILE* out = stdout, std::FILE* err = stderr);

/// While it lives, a fatal error of Qt (no display to connect to, no platform
/// plugin) ends the program with exit code 1 and the cause on standard error
/// instead of an abort. Meant for the making of the application object.
class QtStartFailureExit {
public:
    QtStartFailureExit();
    ~QtStartFailureExit();
    QtStartFailureExit(const QtStartFailureExit&) = delete;
    QtStartFailureExit& operator=(const QtStartFailureExit&) = delete;
};

/// Each failure the wizard shows only as "it failed" gets one line on `out`
/// with its cause, as tabload-cli prints it: the line breaks of the cause become
/// "; " and other control bytes '?'.
class FailureLog : public FailureListener {
public:
    explicit FailureLog(std::FILE* out) : out_(out) {}

    void ConnectFailed(std::string_view cause) override;
    void StepFailed(std::string_view cause) override;
    void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                     std::string_view cause) override;
    void RunFailed(std::string_view cause) override;
    void CommitOutcomeUnknown(std::string_view cause) override;

private:
    /// "tabload: MESSAGE: CAUSE", the message without its closing "。".
    void Write(std::string_view message, std::string_view cause);

    std::FILE* out_;
};

/// The wizard as the program wires it: page 1, the windows the flow reaches,
/// and the flow, which hears what page 1 asks for and tells `failures` why
/// something failed.
class TabloadWizard {
public:
    /// `session` and `dialogs` outlive the wizard; `args` preset page 1.
    TabloadWizard(ImportSession& session, Dialogs& dialogs, std::vector<std::string> args,
                  RegionalSettings settings, std::FILE* failures = stderr);

    TForm_Step1& Page1() noexcept { return page1_; }

private:
    TForm_Step1 page1_;
    QtWizardWindows windows_;
    FailureLog log_;
    WizardFlow flow_;
};

/// Runs tabload and returns its exit code. `args` are the arguments as the
/// program received them. When the client library cannot be loaded, its report
/// goes to standard error and to a message box, and 1 is returned before any
/// window is made. `onMainWindow` hears of page 1 once it exists (the Qt dialogs
/// take it as the owner of their boxes). The loop ends when page 1 is closed.
/// Qt's own texts (standard buttons, file dialogs) follow the default locale
/// while it runs.
int RunTabload(Dialogs& dialogs, const std::vector<std::string>& args, const std::string& clientLibrary,
               const std::function<void(QWidget&)>& onMainWindow = {});

}  // namespace tabload
