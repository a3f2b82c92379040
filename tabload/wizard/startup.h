#pragma once
// The program's main sequence, once the application object exists: the data
// module first, then the wizard wired together with page 1 as the main window,
// then the event loop.
#include <functional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "frm_step1.h"
#include "import_session.h"
#include "regional_settings.h"
#include "wizard_flow.h"
#include "wizard_windows.h"

class QWidget;

namespace tabload {

/// The wizard as the program wires it: page 1, the windows the flow reaches,
/// and the flow, which hears what page 1 asks for.
class TabloadWizard {
public:
    /// `session` and `dialogs` outlive the wizard; `args` preset page 1.
    TabloadWizard(ImportSession& session, Dialogs& dialogs, std::vector<std::string> args,
                  RegionalSettings settings);

    TForm_Step1& Page1() noexcept { return page1_; }

private:
    TForm_Step1 page1_;
    QtWizardWindows windows_;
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
