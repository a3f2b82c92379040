#pragma once
// The program's main sequence, once the application object exists: the data
// module first, then page 1 as the main window, then the event loop.
#include <functional>
#include <string>
#include <vector>

#include "dialogs.h"

class QWidget;

namespace tabload {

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
