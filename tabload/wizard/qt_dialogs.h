#pragma once
// The Qt answer to Dialogs: message boxes, the login prompt and the file-open
// dialogs, each application-modal.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "dialogs.h"

namespace tabload {

/// "desc|patterns|desc|patterns" as Qt's name filters "desc (patterns)", the
/// patterns separated by blanks; "*.*" (every file where it comes from) becomes "*".
QStringList QtNameFilters(std::string_view filter);

class QtDialogs : public Dialogs {
public:
    /// Owner of the boxes that MessageOwner::MainWindow names (page 1); may be set later.
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                     MessageOwner owner) override;
    std::optional<Credentials> AskLogin(std::string_view databaseName, std::string_view userName) override;
    std::optional<std::string> AskOpenFile(const OpenFileRequest& request) override;

private:
    QPointer<QWidget> mainWindow_;
};

}  // namespace tabload
