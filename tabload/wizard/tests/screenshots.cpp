// Writes a PNG of each window of tabload, and of the two file dialogs, into the
// folder given as the only argument, for review by eye (scripts/screenshots runs
// it under Xvfb as a Japanese user).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <iostream>

#include "frm_progress.h"
#include "frm_step1.h"
#include "frm_step2.h"
#include "frm_step3.h"
#include "login_dialog.h"
#include "qt_dialogs.h"
#include "qt_translation.h"
#include "scripted_dialogs.h"

namespace {

bool Save(QWidget& window, const QDir& folder, const QString& name,
          const std::function<void()>& afterShow = {}) {
    window.show();
    window.raise();
    window.activateWindow();
    // The focus (and its mark) shows only in the active window; the X server takes a moment.
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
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

// Opens the real file dialog for `request`, lists its folder in detail, and
// saves a picture of it into `into` before cancelling it.
bool SaveFileDialog(const tabload::OpenFileRequest& request, const QDir& into, const QString& name) {
    bool saved = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->setViewMode(QFileDialog::Detail);
        // Sizes and file types arrive from a worker thread; half a second is plenty for a few files.
        QTimer::singleShot(500, dialog, [&, dialog] {
            const QString path = into.filePath(name + QStringLiteral(".png"));
            saved = dialog->grab().save(path);
            std::cout << path.toStdString() << "\n";
            dialog->reject();
        });
    });
    tabload::QtDialogs dialogs;
    dialogs.AskOpenFile(request);
    if (!saved) std::cerr << "cannot picture the file dialog " << name.toStdString() << "\n";
    return saved;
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
    const auto qtTexts = InstallQtTranslation(QLocale());
    ScriptedDialogs dialogs;
    bool ok = true;

    TForm_Step1 page1(dialogs, {"tabload", "-d:/home/user/data/sample.fdb"});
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

    // The file dialogs on a folder with a few files of each kind, as at their
    // first opening: no column widths or history from earlier runs.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QTemporaryDir files;
    for (const char* file : {"sales 2024.csv", "customers.csv", "sample.fdb", "notes.txt"}) {
        QFile out(QDir(files.path()).filePath(QString::fromLatin1(file)));
        ok &= out.open(QIODevice::WriteOnly) && out.write("ID,NAME\n1,a\n") > 0;
    }
    QDir(files.path()).mkdir(QStringLiteral("archive"));
    for (auto [request, file] : {std::pair{page1.OD1, "sample.fdb"}, std::pair{page3.OD1, "customers.csv"}}) {
        request.initialFileName = QDir(files.path()).filePath(QString::fromLatin1(file)).toStdString();
        ok &= SaveFileDialog(request, folder, QStringLiteral("open_") + QString::fromLatin1(file).section('.', 1));
    }

    return ok ? 0 : 1;
}
