#include "startup.h"

#include <QApplication>

#include <iostream>
#include <memory>

#include "errors.h"
#include "qt_translation.h"
#include "texts.h"

namespace tabload {

TabloadWizard::TabloadWizard(ImportSession& session, Dialogs& dialogs, std::vector<std::string> args,
                             RegionalSettings settings)
    : page1_(dialogs, std::move(args)), windows_(page1_, dialogs),
      flow_(session, dialogs, windows_, std::move(settings)) {
    // Direct connections: Next returns only once the flow has run its steps.
    QObject::connect(&page1_, &TForm_Step1::ConnectRequested, &page1_,
                     [this](const ConnectionSettings& connection) { flow_.Next(connection); });
    QObject::connect(&page1_, &TForm_Step1::SQLDialectChosen, &page1_,
                     [this](int dialect) { flow_.SetSQLDialect(dialect); });
    // Numbers and dates follow the user's regional settings as they are now.
    QObject::connect(&page1_, &TForm_Step1::RegionalSettingsChanged, &page1_,
                     [this] { flow_.SetRegionalSettings(RegionalSettings::FromSystemLocale()); });
}

int RunTabload(Dialogs& dialogs, const std::vector<std::string>& args, const std::string& clientLibrary,
               const std::function<void(QWidget&)>& onMainWindow) {
    // Page 1 is hidden while pages 2 and 3, the run and its boxes are up; only
    // closing page 1 ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The user's locale: the system's, unless the program chose another default.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslation(QLocale());

    std::unique_ptr<ImportSession> session;
    try {
        session = std::make_unique<ImportSession>(dialogs, clientLibrary);
    } catch (const EClientLibraryError& error) {
        std::cerr << error.what() << std::endl;
        dialogs.ShowMessage(error.what(), texts::kErrorCaption, MessageIcon::Error, MessageOwner::None);
        return 1;
    }

    // Declared after the session, so released before it: the session goes last and disconnects.
    TabloadWizard wizard(*session, dialogs, args, RegionalSettings::FromSystemLocale());
    TForm_Step1& page1 = wizard.Page1();
    if (onMainWindow) onMainWindow(page1);
    // Queued: the loop ends after the handler that closed page 1 has returned.
    QObject::connect(&page1, &TForm_Step1::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    page1.show();
    return QApplication::exec();
}

}  // namespace tabload
