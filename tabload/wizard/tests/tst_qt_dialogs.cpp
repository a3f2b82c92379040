// QtDialogs, the production answer to Dialogs: real message boxes, the login
// prompt and the file dialog, answered from ModalScript.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "login_dialog.h"
#include "modal_script.h"
#include "qt_dialogs.h"
#include "test_database.h"

using namespace tabload;
using tabload::test::ModalScript;

class QtDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("owned");
        QTest::newRow("connection_failure") << "データベースに接続できません" << "エラー" << true << false;
        QTest::newRow("completion") << "完了しました。" << "確認" << false << true;
        QTest::newRow("line_refused") << "行: 2 で読み込みエラーが発生しました。" << "エラー" << true << true;
    }

    void messageBoxes() {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(bool, error);
        QFETCH(bool, owned);
        QWidget mainWindow;
        QtDialogs dialogs;
        dialogs.SetMainWindow(&mainWindow);
        ModalScript script;
        script.Then<QMessageBox>([&](QMessageBox& box) {
            QCOMPARE(box.text(), text);
            QCOMPARE(box.windowTitle(), caption);
            QCOMPARE(box.icon(), error ? QMessageBox::Critical : QMessageBox::Information);
            QCOMPARE(box.windowModality(), Qt::ApplicationModal);
            QCOMPARE(box.parentWidget(), owned ? &mainWindow : nullptr);
            QCOMPARE(box.buttons().size(), 1);
            QTest::keyClick(&box, Qt::Key_Return);
        });
        dialogs.ShowMessage(text.toStdString(), caption.toStdString(), error ? MessageIcon::Error : MessageIcon::Information,
                            owned ? MessageOwner::MainWindow : MessageOwner::None);
        QVERIFY(script.Finished());
    }

    void loginPromptHandsBackWhatWasTyped() {
        QtDialogs dialogs;
        ModalScript script;
        script.Then<TLoginDialog>([](TLoginDialog& prompt) {
            QCOMPARE(prompt.windowTitle(), QStringLiteral("データベースへのログイン"));
            QCOMPARE(prompt.size(), QSize(272, 136));
            QCOMPARE(prompt.DatabaseLabel->text(), QStringLiteral("データベース :"));
            QCOMPARE(prompt.DatabaseName->text(), QStringLiteral("localhost:/srv/db.fdb"));
            QCOMPARE(prompt.UserNameLabel->text(), QStringLiteral("ユーザー名(&U):"));
            QCOMPARE(prompt.PasswordLabel->text(), QStringLiteral("パスワード(&P):"));
            QCOMPARE(prompt.OKButton->text(), QStringLiteral("OK(&O)"));
            QCOMPARE(prompt.CancelButton->text(), QStringLiteral("キャンセル"));
            QCOMPARE(prompt.focusWidget(), prompt.UserNameEdit);
            QCOMPARE(prompt.UserNameEdit->text(), QString());
            QCOMPARE(prompt.PasswordEdit->echoMode(), QLineEdit::Password);
            QCOMPARE(prompt.PasswordEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                             prompt.PasswordEdit),
                     int('*'));
            QTest::keyClicks(prompt.UserNameEdit, QString(40, QLatin1Char('u')));
            QCOMPARE(prompt.UserNameEdit->text().size(), 31);
            prompt.UserNameEdit->setText(QStringLiteral("SYSDBA"));
            QTest::keyClicks(prompt.PasswordEdit, QString(33, QLatin1Char('p')));
            // Enter in a box presses the default button OK.
            QTest::keyClick(prompt.PasswordEdit, Qt::Key_Return);
        });
        const std::optional<Credentials> login = dialogs.AskLogin("localhost:/srv/db.fdb", "");
        QVERIFY(script.Finished());
        QVERIFY(login);
        QCOMPARE(login->userName, std::string("SYSDBA"));
        QCOMPARE(login->password.Reveal(), std::string(31, 'p'));
    }

    void loginPromptCancelledByEscape() {
        QtDialogs dialogs;
        ModalScript script;
        script.Then<TLoginDialog>([](TLoginDialog& prompt) {
            QTest::keyClicks(prompt.UserNameEdit, QStringLiteral("SYSDBA"));
            QTest::keyClick(prompt.UserNameEdit, Qt::Key_Escape);
        });
        QCOMPARE(dialogs.AskLogin("db.fdb", ""), std::nullopt);
        QVERIFY(script.Finished());
    }

    void loginPromptCutsALongNameShortOfThePanelEdge() {
        const QString name = QStringLiteral("server:/var/lib/firebird/data/") + QString(60, QLatin1Char('x')) +
                             QStringLiteral(".fdb");
        TLoginDialog prompt(name, QString());
        prompt.show();
        QCOMPARE(prompt.DatabaseName->text(), name);  // cut by the panel, not shortened with "..."
        QVERIFY(prompt.DatabaseName->geometry().right() < prompt.Panel->contentsRect().right());
        QVERIFY(prompt.DatabaseName->width() < prompt.DatabaseName->fontMetrics().horizontalAdvance(name));
        QVERIFY(prompt.DatabaseName->geometry().left() > prompt.DatabaseLabel->geometry().right());
    }

    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("database") << "Interbase/Firebird Database(*.gdb;*.idb;*.fdb)|*.gdb;*.idb;*.fdb|"
                                     "すべてのファイル(*.*)|*.*"
                                  << QStringList{"Interbase/Firebird Database(*.gdb;*.idb;*.fdb) (*.gdb *.idb *.fdb)",
                                                 "すべてのファイル(*.*) (*)"};
        QTest::newRow("csv") << "CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*"
                             << QStringList{"CSVファイル(*.csv) (*.csv)", "すべてのファイル(*.*) (*)"};
    }

    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter.toStdString()), expected);
    }

    void fileDialogAddsTheDefaultSuffix() {
        test::TempFolder folder;
        folder.WriteFile("data.csv", "1\n");
        const std::string last = folder.WriteFile("last.txt", "1\n").string();
        QtDialogs dialogs;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("CSVファイルの指定"));
            QCOMPARE(dialog.nameFilters().size(), 2);
            QCOMPARE(dialog.selectedNameFilter(), dialog.nameFilters().first());
            QCOMPARE(dialog.defaultSuffix(), QStringLiteral("csv"));
            QCOMPARE(dialog.selectedFiles(), QStringList{QString::fromStdString(last)});
            QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The dialog drops the listed selection only for text typed into a focused box.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("data"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        script.Then<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        const OpenFileRequest request{"CSVファイルの指定", "CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*", "csv", last};
        const std::optional<std::string> chosen = dialogs.AskOpenFile(request);
        QVERIFY(chosen);
        QCOMPARE(QString::fromStdString(*chosen), QString::fromStdString((folder.path() / "data.csv").string()));
        QCOMPARE(dialogs.AskOpenFile(request), std::nullopt);
        QVERIFY(script.Finished());
    }
};

QTEST_MAIN(QtDialogsTest)
#include "tst_qt_dialogs.moc"
