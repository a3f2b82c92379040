// Writes a PNG of each window of tabload into the folder given as the only
// argument, for review by eye (scripts/screenshots runs it under Xvfb).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <iostream>

#include "import_session.h"
#include "frm_progress.h"
#include "frm_step1.h"
#include "frm_step2.h"
#include "frm_step3.h"
#include "login_dialog.h"
#include "scripted_dialogs.h"

namespace {

bool Save(QWidget& window, const QDir& folder, const QString& name,
          const std::function<void()>& afterShow = {}) {
    window.show();
    window.raise();
    if (afterShow) afterShow();
    QApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    window.hide();
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) return 1;

    using namespace tabload;
    ScriptedDialogs dialogs;
    ImportSession session(dialogs);
    bool ok = true;

    TForm_Step1 page1(session, dialogs, {"tabload", "-d:/home/user/data/sample.fdb"}, RegionalSettings{});
    ok &= Save(page1, folder, QStringLiteral("page1"));

    TForm_Step2 page2;
    page2.SetTableNames({"CUSTOMERS", "ITEMS", "Mixed_Case", "ORDERS"});
    ok &= Save(page2, folder, QStringLiteral("page2"));
    page2.CB01->setCurrentIndex(1);
    ok &= Save(page2, folder, QStringLiteral("page2_selected"));

    TForm_Step3 page3(dialogs);
    ok &= Save(page3, folder, QStringLiteral("page3"));

    TPB_Form progress;
    // The bar moves only once its window exists, as during an import.
    ok &= Save(progress, folder, QStringLiteral("progress"), [&progress] { progress.SetPositionImmediate(40); });

    TLoginDialog login(QStringLiteral("localhost:/var/lib/firebird/data/a/rather/long/path/to/the/sample.fdb"),
                       QString());
    ok &= Save(login, folder, QStringLiteral("login"));
    TLoginDialog loginShort(QStringLiteral("/tmp/demo.fdb"), QString());
    ok &= Save(loginShort, folder, QStringLiteral("login_short"));

    return ok ? 0 : 1;
}
