// QtDialogs, the production answer to Dialogs: real message boxes, the login
// prompt and the file dialog, answered from ModalScript. Qt's own texts in the
// user's language. Runs as a Japanese user (LANG=ja_JP.UTF-8, see CMakeLists.txt).
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "login_dialog.h"
#include "modal_script.h"
#include "qt_dialogs.h"
#include "qt_translation.h"
#include "test_database.h"

using namespace tabload;
using tabload::test::ModalScript;

namespace {

// Keeps the order and any repeats, so a filter listed twice shows up in a comparison.
QStringList Items(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    return items;
}

}  // namespace

// The dialogs are modal: a call such as AskLogin returns only after its dialog has closed. Each
// test therefore queues its steps with script.Then before the call, and every step has to end by
// closing its dialog. A failed check inside a step leaves only that lambda, not the test.
// Finished() is checked after the call, to show that the expected dialogs really came up.
class QtDialogsTest : public QObject {
    Q_OBJECT

private:
    // A member, so the folder lasts for the whole run and is deleted together with the test
    // object.
    QTemporaryDir settings_;

private slots:
    void initTestCase() {
        // Qt's file dialog keeps its column widths and history in the user's
        // settings; each run starts from none and leaves the user's own alone.
        QVERIFY(settings_.isValid());
        // Must come before Qt creates its first QSettings object, because setPath has no effect on
        // existing ones. Each format has its own path, so both are redirected.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    }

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
        // Declared before dialogs, which is given its address, so it is still alive when dialogs
        // is destroyed.
        QWidget mainWindow;
        QtDialogs dialogs;
        dialogs.SetMainWindow(&mainWindow);
        ModalScript script;
        script.Then<QMessageBox>([&](QMessageBox& box) {
            QCOMPARE(box.text(), text);
            QCOMPARE(box.windowTitle(), caption);
            QCOMPARE(box.icon(), error ? QMessageBox::Critical : QMessageBox::Information);
            QCOMPARE(box.windowModality(), Qt::ApplicationModal);
            // A message without an owner must have no parent, although SetMainWindow was called
            // before.
            QCOMPARE(box.parentWidget(), owned ? &mainWindow : nullptr);
            QCOMPARE(box.buttons().size(), 1);
            // With a single button Return can only press that one; this closes the box and lets
            // ShowMessage return.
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
            // The user name is empty because AskLogin gets "" as its second argument, so typing
            // starts there.
            QCOMPARE(prompt.focusWidget(), prompt.UserNameEdit);
            QCOMPARE(prompt.UserNameEdit->text(), QString());
            QCOMPARE(prompt.PasswordEdit->echoMode(), QLineEdit::Password);
            // The style hint gives the masking character as a number, hence the comparison with
            // int('*').
            QCOMPARE(prompt.PasswordEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                             prompt.PasswordEdit),
                     int('*'));
            // Real key presses are needed to see the limit at work: of 40 letters typed, 31
            // remain.
            QTest::keyClicks(prompt.UserNameEdit, QString(40, QLatin1Char('u')));
            QCOMPARE(prompt.UserNameEdit->text().size(), 31);
            prompt.UserNameEdit->setText(QStringLiteral("SYSDBA"));
            // Two characters more than the box takes. The password handed back is checked for
            // exactly 31 letters at the end of the test.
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
            // A name has already been typed, so the test shows that Escape discards it: the result
            // is nullopt, not half-filled credentials.
            QTest::keyClick(prompt.UserNameEdit, Qt::Key_Escape);
        });
        QCOMPARE(dialogs.AskLogin("db.fdb", ""), std::nullopt);
        QVERIFY(script.Finished());
    }

    void loginPromptCutsALongNameShortOfThePanelEdge() {
        const QString name = QStringLiteral("server:/var/lib/firebird/data/") + QString(60, QLatin1Char('x')) +
                             QStringLiteral(".fdb");
        // Built and shown directly without a script, since nothing has to be answered; show()
        // gives the labels their final geometry.
        TLoginDialog prompt(name, QString());
        prompt.show();
        QCOMPARE(prompt.DatabaseName->text(), name);  // cut by the panel, not shortened with "..."
        QVERIFY(prompt.DatabaseName->geometry().right() < prompt.Panel->contentsRect().right());
        // The label is narrower than its full text, which proves that this name of 94 characters
        // is really cut. The checks around it keep the cut clear of the panel's edge and of the
        // label to the left.
        QVERIFY(prompt.DatabaseName->width() < prompt.DatabaseName->fontMetrics().horizontalAdvance(name));
        QVERIFY(prompt.DatabaseName->geometry().left() > prompt.DatabaseLabel->geometry().right());
    }

    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // Semicolons between patterns become blanks, the form Qt expects in its last pair of
        // brackets, and *.* becomes *, which also matches names without a dot. The label keeps its
        // own brackets.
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

    void qtTextsFollowTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<QString>("cancel");    // a standard button
        QTest::addColumn<QString>("fileName");  // the file dialog's label
        QTest::addColumn<QString>("undo");      // the edit boxes' context menu
        QTest::newRow("japanese") << "ja_JP" << true << "キャンセル" << "ファイル名(&N):" << "元に戻す(&U)";
        QTest::newRow("german") << "de_DE" << true << "Abbrechen" << "Datei&name:" << "&Rückgängig";
        QTest::newRow("c_locale_keeps_english") << "C" << false << "Cancel" << "File &name:" << "&Undo";
        // A locale for which no translation is found must give a null translator, not an empty
        // one, and leave the English texts in place.
        QTest::newRow("no_qt_translation_keeps_english") << "sw_KE" << false << "Cancel" << "File &name:" << "&Undo";
    }

    void qtTextsFollowTheLocale() {
        QFETCH(QString, locale);
        QFETCH(bool, translated);
        QFETCH(QString, cancel);
        QFETCH(QString, fileName);
        QFETCH(QString, undo);
        // Must be installed before the widgets are made, since they fetch their texts then. A
        // QTranslator takes itself out of the application when destroyed, so the end of the test
        // clears the way for the next row.
        const std::unique_ptr<QTranslator> translator = InstallQtTranslation(QLocale(locale));
        QCOMPARE(translator != nullptr, translated);

        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
        QFileDialog dialog;
        // Only Qt's own dialog has child widgets that can be found by name, such as fileNameLabel;
        // a native one has none.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), fileName);
        QLineEdit box;
        // The caller owns the menu that createStandardContextMenu returns.
        const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
        // The action's text can carry its shortcut after a tab; only the part before it is
        // compared.
        QCOMPARE(menu->actions().first()->text().section(QLatin1Char('\t'), 0, 0), undo);
    }

    void fileDialogShowsEachFilterOnceAndWholeDetailColumns() {
        const std::unique_ptr<QTranslator> translator = InstallQtTranslation(QLocale());
        QVERIFY(translator);
        test::TempFolder folder;
        folder.WriteFile("data.csv", "1,2,3,4,5\n");
        folder.WriteFile("notes.txt", "1\n");
        // Names a file that does not exist, so it tells the dialog which folder to open without
        // pointing to a listed file.
        const std::string inFolder = (folder.path() / "none.csv").string();
        QtDialogs dialogs;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            QCOMPARE(Items(*types), (QStringList{"CSVファイル(*.csv)", "すべてのファイル(*.*)"}));

            dialog.setViewMode(QFileDialog::Detail);
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            QAbstractItemModel* model = view->model();
            // The CSV patterns still filter: notes.txt is not listed.
            QTRY_COMPARE(model->rowCount(view->rootIndex()), 1);
            const QModelIndex size = model->index(0, 1, view->rootIndex());
            QCOMPARE(model->index(0, 0, view->rootIndex()).data().toString(), QStringLiteral("data.csv"));
            // Five digits, four commas and a newline make the 10 bytes.
            QTRY_COMPARE(size.data().toString(), QStringLiteral("10 バイト"));
            QTRY_VERIFY(!model->index(0, 2, view->rootIndex()).data().toString().isEmpty());
            // sizeHintForColumn is public in QAbstractItemView but protected in QTreeView, so it
            // has to be called through the base class.
            const QAbstractItemView& cells = *view;
            for (int column : {1, 2, 3}) {  // size, type, date modified
                // A section at least as wide as its widest cell shows the text without "..."; the
                // check after it asks the same for the column's heading.
                QTRY_VERIFY2(view->header()->sectionSize(column) >= cells.sizeHintForColumn(column),
                             qPrintable(model->index(0, column, view->rootIndex()).data().toString()));
                QVERIFY(view->header()->sectionSize(column) >= view->header()->sectionSizeHint(column));
            }
            dialog.reject();
        });
        const OpenFileRequest request{"CSVファイルの指定", "CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*", "csv", inFolder};
        QCOMPARE(dialogs.AskOpenFile(request), std::nullopt);
        QVERIFY(script.Finished());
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
            QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("CSVファイル(*.csv)"));  // shown without details
            QCOMPARE(dialog.defaultSuffix(), QStringLiteral("csv"));
            // The file from the request is preselected although its .txt ending does not match the
            // CSV filter.
            QCOMPARE(dialog.selectedFiles(), QStringList{QString::fromStdString(last)});
            QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The dialog drops the listed selection only for text typed into a focused box.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            name->setFocus();
            // The box already holds last.txt; selecting it all lets the typed name replace it.
            name->selectAll();
            // Typed without an ending: the dialog must add "csv" and so arrive at the existing
            // data.csv, which is checked below.
            QTest::keyClicks(name, QStringLiteral("data"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        // Steps are used up in order, so this one answers the second AskOpenFile call, which must
        // give nullopt and not the file chosen before.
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
