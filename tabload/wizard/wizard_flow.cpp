#include "wizard_flow.h"

#include "errors.h"
#include "texts.h"

namespace tabload {

WizardFlow::WizardFlow(ImportSession& session, Dialogs& dialogs, WizardWindows& windows, RegionalSettings settings,
                       FailureListener* listener)
    : session_(session), dialogs_(dialogs), windows_(windows), settings_(std::move(settings)), listener_(listener) {}

void WizardFlow::SetSQLDialect(int dialect) {
    try {
        session_.SetSQLDialect(dialect);
    } catch (const std::exception& error) {
        // Only while connected can a dialect be refused, and page 1 is up only
        // while disconnected; still, an error never leaves a window's handler.
        dialogs_.ShowMessage(error.what(), texts::kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
    }
}

void WizardFlow::Next(const ConnectionSettings& settings) {
    if (!session_.ConnectDatabase(settings)) {  // it showed its message
        if (listener_) listener_->ConnectFailed(session_.ConnectFailureCause());
        return;
    }

    windows_.HidePage1();
    try {
        WalkSteps();
    } catch (const std::exception& error) {
        // With page 1 hidden there would be no window left: report the error and
        // let the user start again from page 1, disconnected.
        dialogs_.ShowMessage(error.what(), texts::kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
        if (listener_) listener_->StepFailed(DiagnosticText(error));
        session_.DisconnectDatabase();
        windows_.ShowPage1();
    }
}

void WizardFlow::WalkSteps() {
    for (;;) {
        const PageAnswer<std::string> table = windows_.RunTablePage(session_.TableNames());
        if (table.result == StepBack) {
            windows_.ShowPage1();
            session_.DisconnectDatabase();
            return;
        }
        if (table.result != StepNext) {
            windows_.ClosePage1();
            return;
        }

        // Back on page 3 comes round to a fresh page 2; the connection stays.
        const PageAnswer<FileChoice> file = windows_.RunFilePage();
        if (file.result == StepNext) {
            RunImport({table.choice, file.choice.csvPath, file.choice.header, file.choice.append});
            return;
        }
        if (file.result != StepBack) {
            windows_.ClosePage1();
            return;
        }
    }
}

void WizardFlow::RunImport(const ImportRequest& request) {
    const std::unique_ptr<ImportProgress> progress = windows_.ShowProgress();
    ImportRun run(session_, dialogs_, *progress, settings_, listener_);
    run.Run(request);
    // One import per start: closing page 1 ends the program; the progress
    // window goes after it.
    windows_.ClosePage1();
}

}  // namespace tabload
