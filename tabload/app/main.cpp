// tabload: imports a CSV file into a table of a Firebird or InterBase database.
#include <QApplication>
#include <QIcon>

#include <optional>
#include <string>
#include <vector>

#include "core_dumps.h"
#include "fb_client.h"
#include "qt_dialogs.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    // Before the login prompt can take a password.
    tabload::RefuseCoreDumps();
    // The switches as the program received them, before Qt takes its own options out.
    const std::vector<std::string> args(argv, argv + argc);
    if (const std::optional<int> exitCode = tabload::AnswerWithoutWindows(args, TABLOAD_VERSION)) return *exitCode;
    std::optional<QApplication> app;
    {
        const tabload::QtStartFailureExit startFailure;
        app.emplace(argc, argv);
    }
    // The installed theme's icon; the built-in one when run from the build tree. Wayland
    // takes the icon from the desktop entry instead.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("tabload"), QIcon(QStringLiteral(":/tabload/tabload.svg"))));
    QGuiApplication::setDesktopFileName(QStringLiteral("tabload"));
    tabload::QtDialogs dialogs;
    return tabload::RunTabload(dialogs, args, tabload::FbClient::DefaultLibraryName(),
                               [&dialogs](QWidget& mainWindow) { dialogs.SetMainWindow(&mainWindow); });
}
