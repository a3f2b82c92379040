// The wizard driver against real Firebird databases: one import end to end, the
// roads back and out of every page, a failed login, an error that escapes a step
// while page 1 is hidden, and a missing client library. Pages 2 and 3 are real
// modal windows answered by ModalScript; the message boxes, the login prompt and
// the file dialogs are answered by ScriptedDialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "import_session.h"
#include "ellipses_edit.h"
#include "frm_progress.h"
#include "frm_step1.h"
#include "frm_step2.h"
#include "frm_step3.h"
#include "modal_script.h"
#include "scripted_dialogs.h"
#include "startup.h"
#include "test_database.h"

using namespace tabload;
using tabload::test::ModalScript;
using tabload::test::Row;

namespace {

// ITEMS starts with one row so that the outcomes can be told apart: an import of items.csv that
// replaces leaves 10 and 11, one that appends leaves 1, 10 and 11, and a cancelled or failed one
// leaves 1. NOTES gives page 2 a second table to list and pick.
const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(20));\n"
    "create table NOTES (TXT varchar(10));\n"
    "insert into ITEMS values (1, 'old');\n";

// The content of ITEMS as kSchema creates it; a match means nothing was deleted or inserted.
const std::vector<Row> kOldRows{{"1", "old"}};

Credentials Login(const std::string& user, const std::string& password = {}) {
    return Credentials{user, Secret(password)};
}

QStringList Items(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    return items;
}

// The table must be chosen before the click, because Button3 is disabled while nothing is
// selected. findText returns -1 for a table that is not listed, which clears the selection, so the
// click then has no effect.
void Pick(TForm_Step2& page, const QString& table) {
    page.CB01->setCurrentIndex(page.CB01->findText(table));
    QTest::mouseClick(page.Button3, Qt::LeftButton);
}

// The file name is typed key by key, so the edit sees the input a user would give it. Both boxes
// are set explicitly because they come up checked on a fresh page 3; a test that wants the old
// rows replaced has to pass append as false.
void Finish(TForm_Step3& page, const std::string& csv, bool header, bool append) {
    page.EE01->setFocus();
    QTest::keyClicks(page.EE01, QString::fromStdString(csv));
    page.CHB1->setChecked(header);
    page.CHB2->setChecked(append);
    QTest::mouseClick(page.Button3, Qt::LeftButton);
}

// The wizard creates this window itself, so the tests have no pointer to it and search the
// top-level widgets by type. The result is null when none is visible, and callers have to test for
// that.
TPB_Form* VisibleProgressWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<TPB_Form*>(window); progress && progress->isVisible()) return progress;
    }
    return nullptr;
}

/// True while a window of this kind still exists (shown or not).
template <typename Window>
bool Exists() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<Window*>(window)) return true;
    }
    return false;
}

// Existence is tested rather than visibility, so a step window that was merely hidden and kept
// would be noticed. Page 1 is left out, since the wizard keeps it across the steps.
bool StepWindowsReleased() { return !Exists<TForm_Step2>() && !Exists<TForm_Step3>() && !Exists<TPB_Form>(); }

}  // namespace

// Qt Test runs the private slots, with init before and cleanup after each test and each data row.
// Tests either call RunTabload, after dropping session_, or drive a wizard made by ShowPage1. In
// both cases the ModalScript steps must be queued before the click that leads to them: the click
// returns only once the modal pages are done, which is why the results can be checked on the next
// line.
class WizardTest : public QObject {
    Q_OBJECT

private:
    // Holds the database and the CSV file, so it has to outlive a connection to that database.
    std::unique_ptr<test::TempFolder> folder_;
    test::TestDatabase db_;
    std::string csv_;
    // Declared before session_ and wizard_, which are both built with it, so it is destroyed after
    // them. Tests may still change the answers and onMessage once those two exist.
    ScriptedDialogs dialogs_;
    std::unique_ptr<ImportSession> session_;
    std::unique_ptr<TabloadWizard> wizard_;  // goes before the session, as in the program

    // Reads through db_ and not through session_, so it shows what the import left in the database
    // rather than what its own connection believes.
    std::vector<Row> ItemRows() const { return test::QueryRows(db_, "select ID, NAME from ITEMS order by ID"); }

    /// Page 1 of a wizard wired as the program wires it, shown.
    TForm_Step1* ShowPage1(const std::string& server, const std::string& database) {
        // Needs a live session_, so a test that has reset it cannot call this. The argument list
        // holds just the program name; server and database come from the two texts set below. The
        // returned page belongs to wizard_ and goes with it.
        wizard_ = std::make_unique<TabloadWizard>(*session_, dialogs_, std::vector<std::string>{"tabload"},
                                                  RegionalSettings{});
        TForm_Step1* page1 = &wizard_->Page1();
        page1->show();
        page1->ED01->setText(QString::fromStdString(server));
        page1->EE01->setText(QString::fromStdString(database));
        return page1;
    }

private slots:
    void init() {
        folder_ = std::make_unique<test::TempFolder>();
        db_ = test::CreateDatabase(*folder_, "wizard.fdb", 3, kSchema);
        csv_ = folder_->WriteFile("items.csv", "ID,NAME\n10,ten\n11,eleven\n").string();
        // A fresh object also drops the onMessage handler of the previous test, whose captures
        // refer to local variables that no longer exist.
        dialogs_ = ScriptedDialogs{};
        session_ = std::make_unique<ImportSession>(dialogs_);
    }

    // Runs after a failed check too. The wizard goes before the session it uses, and the folder
    // goes last because the session may still have the database in it open.
    void cleanup() {
        wizard_.reset();
        session_.reset();
        folder_.reset();
    }

    void oneImportEndToEnd() {
        session_.reset();  // the program makes its own
        dialogs_.loginAnswers = {Login("SYSDBA")};
        // The page belongs to RunTabload, and QPointer turns null when it is destroyed, so the
        // handlers below can test it without touching a dead window.
        QPointer<TForm_Step1> page1;
        bool progressAtEnd = false;
        // The state is recorded while the closing message is up, because the progress window is
        // gone by the time RunTabload returns. The check itself follows at the end.
        dialogs_.onMessage = [&](const ShownMessage&) {
            const TPB_Form* progress = VisibleProgressWindow();
            progressAtEnd = progress && progress->PB1->value() == 100 && page1 && !page1->isVisible();
        };
        ModalScript script;
        script.Then<TForm_Step2>([&](TForm_Step2& page) {
            // A failing QVERIFY here leaves only this lambda, not the test, and the page then
            // stays unanswered.
            QVERIFY(page1 && !page1->isVisible());
            QCOMPARE(Items(*page.CB01), (QStringList{"ITEMS", "NOTES"}));
            Pick(page, "ITEMS");
        });
        script.Then<TForm_Step3>([&](TForm_Step3& page) {
            QVERIFY(!page1->isVisible());
            Finish(page, csv_, true, false);
        });

        const int exitCode = RunTabload(dialogs_, {"tabload", "-d:" + db_.connectName, "-c:utf8"},
                                        FbClient::DefaultLibraryName(), [&](QWidget& mainWindow) {
                                            page1 = qobject_cast<TForm_Step1*>(&mainWindow);
                                            // The click is left to the event loop, since it runs
                                            // the whole import through modal pages and would keep
                                            // this callback from returning. The lambda may hold
                                            // page1 by reference because the variable outlives
                                            // RunTabload.
                                            QTimer::singleShot(0, page1, [&] {
                                                QCOMPARE(page1->CB01->currentText(), QStringLiteral("UTF8"));
                                                QTest::mouseClick(page1->Button3, Qt::LeftButton);
                                            });
                                        });

        QCOMPARE(exitCode, 0);  // the loop ended after one import
        QVERIFY(script.Finished());
        QCOMPARE(dialogs_.loginRequests.size(), 1u);
        QCOMPARE(dialogs_.loginRequests[0].databaseName, db_.connectName);
        // Comparing the whole list also proves that no other message was shown.
        QCOMPARE(dialogs_.messages,
                 (std::vector<ShownMessage>{{"完了しました。", "確認", MessageIcon::Information, MessageOwner::MainWindow}}));
        QVERIFY(progressAtEnd);
        QVERIFY(StepWindowsReleased());
        // Row 1 is gone because append was false, and the line "ID,NAME" did not become a row
        // because header was true.
        QCOMPARE(ItemRows(), (std::vector<Row>{{"10", "ten"}, {"11", "eleven"}}));
    }

    void escapeOnPage1EndsTheProgram() {
        session_.reset();
        const int exitCode = RunTabload(dialogs_, {"tabload"}, FbClient::DefaultLibraryName(), [](QWidget& page1) {
            // The key goes to the widget with the focus, as from a keyboard, and has to find its
            // way up to the window. No login answer is prepared, as none should be asked for.
            QTimer::singleShot(0, &page1, [&page1] { QTest::keyClick(page1.focusWidget(), Qt::Key_Escape); });
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(dialogs_.loginRequests.empty());
    }

    void qtTextsFollowTheLocaleWhileTheProgramRuns() {
        session_.reset();
        // A default-constructed QLocale is a copy of the current default, kept here to restore it.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        QString cancel;
        const int exitCode = RunTabload(dialogs_, {"tabload"}, FbClient::DefaultLibraryName(), [&](QWidget& page1) {
            // The text has to be read inside the callback, while the program is running. A
            // standard button is used because its label comes from Qt's own translations, not from
            // the wizard.
            const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
            cancel = buttons.button(QDialogButtonBox::Cancel)->text();
            QTimer::singleShot(0, &page1, [&page1] { QTest::keyClick(page1.focusWidget(), Qt::Key_Escape); });
        });
        // Restored before the checks: a failing QCOMPARE returns at once and would leave the
        // Japanese default to the tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(exitCode, 0);
        QCOMPARE(cancel, QStringLiteral("キャンセル"));
    }

    void missingClientLibraryIsReportedBeforeAnyWindow() {
        session_.reset();
        bool windowShown = false;
        // Windows are looked for at two moments: here while the message is up, and in the callback
        // that would receive the main window. Either one sets the flag.
        dialogs_.onMessage = [&](const ShownMessage&) {
            for (QWidget* window : QApplication::topLevelWidgets()) windowShown |= window->isVisible();
        };
        const int exitCode = RunTabload(dialogs_, {"tabload"}, folder_->path() / "libfbclient-missing.so.2",
                                        [&](QWidget&) { windowShown = true; });
        QCOMPARE(exitCode, 1);
        QCOMPARE(dialogs_.messages.size(), 1u);
        QCOMPARE(dialogs_.messages[0].caption, std::string("エラー"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Error);
        QVERIFY(dialogs_.messages[0].text.find("libfbclient-missing.so.2") != std::string::npos);
        QVERIFY(!windowShown);
    }

    void failedLoginKeepsPage1() {
        // The empty answer is a cancelled prompt; the second one lets the same page 1 try again.
        dialogs_.loginAnswers = {std::nullopt, Login("SYSDBA")};
        const auto page1 = ShowPage1("", db_.connectName);
        page1->CB01->setCurrentIndex(page1->CB01->findText("UTF8"));
        QSignalSpy closed(page1, &TForm_Step1::Closed);
        QTest::mouseClick(page1->Button3, Qt::LeftButton);
        QCOMPARE(dialogs_.messages,
                 (std::vector<ShownMessage>{{"データベースに接続できません", "エラー", MessageIcon::Error, MessageOwner::None}}));
        QVERIFY(page1->isVisible());
        QVERIFY(!session_->Connected());
        QCOMPARE(page1->EE01->text(), QString::fromStdString(db_.connectName));
        QCOMPARE(page1->CB01->currentText(), QStringLiteral("UTF8"));

        // Queued after the first click, because a failed login must not open page 2. The second
        // click asks for a login again, which makes two requests in all.
        ModalScript script;
        script.Then<TForm_Step2>([](TForm_Step2& page) { QTest::mouseClick(page.Button4, Qt::LeftButton); });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);
        QCOMPARE(dialogs_.loginRequests.size(), 2u);
        QVERIFY(script.Finished());
        QCOMPARE(closed.count(), 1);
    }

    void backOnPage2Disconnects() {
        dialogs_.loginAnswers = {Login("SYSDBA"), Login("SYSDBA")};
        const auto page1 = ShowPage1("", db_.connectName);
        page1->CB01->setCurrentIndex(page1->CB01->findText("WIN1252"));
        QSignalSpy closed(page1, &TForm_Step1::Closed);
        ModalScript script;
        script.Then<TForm_Step2>([](TForm_Step2& page) { QTest::mouseClick(page.Button1, Qt::LeftButton); });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);

        QVERIFY(script.Finished());
        QVERIFY(page1->isVisible());
        QVERIFY(!session_->Connected());
        QCOMPARE(page1->ED01->text(), QString());
        QCOMPARE(page1->EE01->text(), QString::fromStdString(db_.connectName));
        QCOMPARE(page1->CB01->currentText(), QStringLiteral("WIN1252"));
        // The list keeps its 53 entries; filling it a second time on the way back without clearing
        // it would give 106.
        QCOMPARE(page1->CB01->count(), 53);
        QCOMPARE(closed.count(), 0);
        QVERIFY(StepWindowsReleased());

        // The same script takes further steps once the earlier ones are used up. This round leaves
        // by Escape, so page 1 closes where the first round brought it back.
        script.Then<TForm_Step2>([](TForm_Step2& page) {
            QTest::keyClick(page.focusWidget(), Qt::Key_Escape);
        });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);
        QCOMPARE(dialogs_.loginRequests.size(), 2u);  // a new connection, a new login
        QCOMPARE(closed.count(), 1);
        QVERIFY(dialogs_.messages.empty());
    }

    void backOnPage3ReadsTheListAgainWithoutLogin() {
        const auto password = test::SysdbaPassword();
        if (!password) QSKIP("needs the server's SYSDBA password (TABLOAD_TEST_SYSDBA_PASSWORD)");
        // Through the server, so that another client can add a table while page 3 is up.
        db_ = test::CreateDatabase(*folder_, "served.fdb", 3, kSchema, true);
        dialogs_.loginAnswers = {Login("SYSDBA", *password)};
        const auto page1 = ShowPage1("localhost", db_.file.string());
        QSignalSpy closed(page1, &TForm_Step1::Closed);

        ModalScript script;
        script.Then<TForm_Step2>([](TForm_Step2& page) { Pick(page, "ITEMS"); });
        script.Then<TForm_Step3>([&](TForm_Step3& page) {
            // The form is changed before going back, so that the later visit to page 3 can show
            // that none of it was kept. LATER is created while the wizard is still connected.
            page.EE01->setText(QString::fromStdString(csv_));
            page.CHB1->setChecked(false);
            page.CHB2->setChecked(false);
            test::RunScript(db_, "create table LATER (X integer);");
            QTest::mouseClick(page.Button1, Qt::LeftButton);
        });
        script.Then<TForm_Step2>([](TForm_Step2& page) {
            // LATER appears only if the tables were read again after page 3. Index -1 shows that
            // the earlier choice of ITEMS was dropped with the old page.
            QCOMPARE(Items(*page.CB01), (QStringList{"ITEMS", "LATER", "NOTES"}));
            QCOMPARE(page.CB01->currentIndex(), -1);
            QVERIFY(!page.Button3->isEnabled());
            Pick(page, "NOTES");
        });
        script.Then<TForm_Step3>([](TForm_Step3& page) {
            QCOMPARE(page.EE01->text(), QString());
            QVERIFY(page.CHB1->isChecked());
            QVERIFY(page.CHB2->isChecked());
            QVERIFY(!page.Button3->isEnabled());
            QTest::mouseClick(page.Button4, Qt::LeftButton);
        });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);

        QVERIFY(script.Finished());
        QCOMPARE(dialogs_.loginRequests.size(), 1u);
        // Server and path were entered separately on page 1 and reach the login joined by a colon.
        // A single request covers both visits to page 2.
        QCOMPARE(dialogs_.loginRequests[0].databaseName, "localhost:" + db_.file.string());
        QCOMPARE(closed.count(), 1);
        QVERIFY(StepWindowsReleased());
        QVERIFY(dialogs_.messages.empty());
        QCOMPARE(ItemRows(), kOldRows);
    }

    // Two pages times three ways out give six rows, named page2_button to page3_close.
    void cancelEndsTheProgramWithoutImport_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("how");
        for (const int page : {2, 3}) {
            for (const char* how : {"button", "escape", "close"}) {
                QTest::addRow("page%d_%s", page, how) << page << QString::fromLatin1(how);
            }
        }
    }

    void cancelEndsTheProgramWithoutImport() {
        QFETCH(int, page);
        QFETCH(QString, how);
        // Takes the common base class, so one lambda answers page 2 and page 3.
        const auto cancel = [how](TWizardPage& window) {
            if (how == QLatin1String("button")) QTest::mouseClick(window.Button4, Qt::LeftButton);
            if (how == QLatin1String("escape")) QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
            if (how == QLatin1String("close")) window.close();  // Alt+F4 through the window manager
        };
        dialogs_.loginAnswers = {Login("SYSDBA")};
        const auto page1 = ShowPage1("", db_.connectName);
        QSignalSpy closed(page1, &TForm_Step1::Closed);
        ModalScript script;
        if (page == 2) {
            script.Then<TForm_Step2>(cancel);
        } else {
            script.Then<TForm_Step2>([](TForm_Step2& window) { Pick(window, "ITEMS"); });
            script.Then<TForm_Step3>([&](TForm_Step3& window) {
                // Page 3 is filled in completely first, so it is the cancel that prevents the
                // import and not a missing file name. With append off, an import that ran anyway
                // would remove row 1 and show up in the final check.
                window.EE01->setText(QString::fromStdString(csv_));
                window.CHB2->setChecked(false);
                cancel(window);
            });
        }
        QTest::mouseClick(page1->Button3, Qt::LeftButton);

        QVERIFY(script.Finished());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!page1->isVisible());
        QVERIFY(dialogs_.messages.empty());
        QVERIFY(StepWindowsReleased());
        session_.reset();  // the end of the program: disconnects
        QCOMPARE(ItemRows(), kOldRows);
    }

    void errorEscapingAStepBringsPage1Back() {
        // NOBODY may list the tables but not read ITEMS: opening the target table fails
        // before the import's own guard.
        dialogs_.loginAnswers = {Login("NOBODY"), Login("SYSDBA")};
        const auto page1 = ShowPage1("", db_.connectName);
        QSignalSpy closed(page1, &TForm_Step1::Closed);
        bool page1HiddenAtMessage = false;
        // Visibility is recorded during the message, because page 1 is back by the time the click
        // returns.
        dialogs_.onMessage = [&](const ShownMessage&) { page1HiddenAtMessage = !page1->isVisible(); };
        ModalScript script;
        script.Then<TForm_Step2>([](TForm_Step2& page) { Pick(page, "ITEMS"); });
        script.Then<TForm_Step3>([&](TForm_Step3& page) { Finish(page, csv_, true, false); });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);

        QVERIFY(script.Finished());
        QCOMPARE(dialogs_.messages.size(), 1u);
        const ShownMessage& report = dialogs_.messages[0];
        QVERIFY2(report.text.find("no permission") != std::string::npos, report.text.c_str());
        QCOMPARE(report.caption, std::string("エラー"));
        QCOMPARE(report.icon, MessageIcon::Error);
        QVERIFY(page1HiddenAtMessage);
        QVERIFY(page1->isVisible());
        QVERIFY(!session_->Connected());
        QVERIFY(StepWindowsReleased());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(page1->EE01->text(), QString::fromStdString(db_.connectName));

        // And the user can start over.
        dialogs_.onMessage = nullptr;
        script.Then<TForm_Step2>([](TForm_Step2& page) { Pick(page, "ITEMS"); });
        // Appending this time also checks the failed attempt: had it deleted row 1, that row would
        // be missing below, and had it inserted row 10, the primary key would reject this import.
        script.Then<TForm_Step3>([&](TForm_Step3& page) { Finish(page, csv_, true, true); });
        QTest::mouseClick(page1->Button3, Qt::LeftButton);
        QVERIFY(script.Finished());
        QCOMPARE(dialogs_.loginRequests.size(), 2u);
        QCOMPARE(dialogs_.messages.back().text, std::string("完了しました。"));
        QCOMPARE(closed.count(), 1);
        session_.reset();
        QCOMPARE(ItemRows(), (std::vector<Row>{{"1", "old"}, {"10", "ten"}, {"11", "eleven"}}));
    }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(WizardTest)
#include "tst_wizard.moc"
