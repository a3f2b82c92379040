#include "startup.h"

#include <QApplication>

#include <iostream>
#include <memory>

#include "import_session.h"
#include "errors.h"
#include "frm_step1.h"
#include "qt_translation.h"
#include "regional_settings.h"
#include "texts.h"

namespace tabload {

int RunTabload(Dialogs& dialogs, const std::vector<std::string>& args, const std::string& clientLibrary,
               const std::function<void(QWidget&)>& onMainWindow) {
    // Page 1 is hidden while pages 2 and 3, the run and its boxes are up; only
    // closing page 1 ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The user's locale: the system's, unless the program chose another default.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslation(QLocale());

    std::unique_ptr<ImportSession> DM1;
    try {
        DM1 = std::make_unique<ImportSession>(dialogs, clientLibrary);
    } catch (const EClientLibraryError& error) {
        std::cerr << error.what() << std::endl;
        dialogs.ShowMessage(error.what(), texts::kErrorCaption, MessageIcon::Error, MessageOwner::None);
        return 1;
    }

    // Declared after DM1, so released before it: DM1 goes last and disconnects.
    TForm_Step1 page1(*DM1, dialogs, args, RegionalSettings::FromSystemLocale());
    if (onMainWindow) onMainWindow(page1);
    // Queued: the loop ends after the handler that closed page 1 has returned.
    QObject::connect(&page1, &TForm_Step1::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    page1.show();
    return QApplication::exec();
}

}  // namespace tabload
