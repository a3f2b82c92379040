// The wizard's windows on their own: frames and fonts, keyboard, enabling rules,
// file dialogs, command-line presets and the dialect list. No database is opened
// here; the driver's paths are in tst_wizard.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "import_session.h"
#include "ellipses_edit.h"
#include "focus_mark_button.h"
#include "frm_progress.h"
#include "frm_step1.h"
#include "frm_step2.h"
#include "frm_step3.h"
#include "login_dialog.h"
#include "scripted_dialogs.h"
#include "startup.h"
#include "test_database.h"

using namespace tabload;
namespace fs = std::filesystem;

namespace {

// Uses the locale's 8-bit encoding, the form in which command-line arguments reach a program, so
// MakePage1 can build its argv from QString literals.
std::string Bytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString NameOf(const QWidget* widget) {
    // An editable combo box hands its focus to its line edit.
    if (widget && widget->objectName().isEmpty() && widget->parentWidget())
        return widget->parentWidget()->objectName();
    return widget ? widget->objectName() : QStringLiteral("<none>");
}

// Contrast ratio of two colours by their relative luminance (1 = the same, 21 = black on white).
double Contrast(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        // Undoes the sRGB gamma curve, because luminance adds up in linear light: 0 gives 0, 255
        // gives 1, but the middle value 128 gives only about 0.216.
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0.
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger value as the numerator makes the order of the arguments irrelevant and
    // keeps the result at 1 or above. The 0.05 keeps black from dividing by zero: white against
    // black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// True for points on the one-pixel outline of the rectangle that lies inset pixels inside size. In
// a 75 x 25 button with inset 1 the corners are (1, 1) and (73, 23).
bool OnRing(QPoint p, QSize size, int inset) {
    const int left = inset, top = inset, right = size.width() - 1 - inset, bottom = size.height() - 1 - inset;
    // Without this test the four sides would run on to the image border: with inset 1, the point
    // (1, 0) has x == left but lies above the rectangle, so it must not count.
    const bool inside = p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
    return inside && (p.x() == left || p.x() == right || p.y() == top || p.y() == bottom);
}

// What tells a button in focus from the same button out of focus.
struct FocusDifference {
    int markRing = 0;          // pixels on the rectangle FocusMarkButton::kMarkInset inside the edge
    int markedOnRing = 0;      // of these, pixels that stand out (contrast 3:1 or more) in focus
    int changedElsewhere = 0;  // pixels changed off that rectangle and off the style's outline
};

// Sorts the pixels into three groups: the mark's rectangle, the two outermost outlines, which are
// ignored, and the rest, where a change of any size counts. Both images must have the same size,
// since the loops take their bounds from the focused one.
FocusDifference CompareGrabs(const QImage& focused, const QImage& unfocused) {
    FocusDifference difference;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const QPoint p(x, y);
            const QRgb in = focused.pixel(p), out = unfocused.pixel(p);
            // Tested first, so a pixel on the mark's rectangle is never counted as changed
            // elsewhere, even when its contrast is too low to count as marked.
            if (OnRing(p, focused.size(), FocusMarkButton::kMarkInset)) {
                ++difference.markRing;
                if (Contrast(in, out) >= 3.0) ++difference.markedOnRing;
            } else if (!OnRing(p, focused.size(), 0) && !OnRing(p, focused.size(), 1) && in != out) {
                // The style recolours its outline (with its rounded corners) after a Tab;
                // everything else stays.
                ++difference.changedElsewhere;
            }
        }
    }
    return difference;
}

// A common format without transparency makes the pixels of two grabs comparable with a plain !=,
// because alpha is the same throughout.
QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// QFontInfo describes the font that was really matched, not the one asked for, so a silent
// fallback to another family or size fails here. The last test asks for a katakana glyph, since a
// matching family name alone doesn't prove that Japanese text can be drawn.
bool ShowsJapaneseFont(const QFont& font, const QStringList& families, int pixelSize) {
    const QFontInfo info(font);
    return families.contains(info.family()) && info.pixelSize() == pixelSize &&
           QFontMetrics(font).inFontUcs4(U'ゴ');
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a partner named _data once per row of
// that table. Pages are built afresh inside the tests; dialogs_ and session_ are shared. The pages
// put their questions to dialogs_, so a test queues answers there first and reads the recorded
// requests afterwards. QVERIFY and QCOMPARE return from the function at the first failure, so
// whatever has to be undone must be undone before them.
class PagesTest : public QObject {
    Q_OBJECT

private:
    // Declared before session_, which is built on it, so that it is destroyed after it.
    ScriptedDialogs dialogs_;
    // Made once in initTestCase and kept for the whole run, so a test that changes it has to put
    // it back.
    std::unique_ptr<ImportSession> session_;

    // Returns the page still hidden, because the presets take effect at the first showing and the
    // tests choose that moment. argv starts with the program name as in a real command line; args
    // holds only the switches.
    std::unique_ptr<TForm_Step1> MakePage1(const QStringList& args = {}) {
        std::vector<std::string> argv{"tabload"};
        for (const QString& arg : args) argv.push_back(Bytes(arg));
        return std::make_unique<TForm_Step1>(dialogs_, argv);
    }

    /// Page 2 or 3 (or 1) shown and active, so that keys and accelerators work.
    std::unique_ptr<TWizardPage> ShowPage(const QString& which) {
        // Stays null unless which is exactly "page1", "page2" or "page3", and it is used without a
        // check below, so a new page name needs its own branch here.
        std::unique_ptr<TWizardPage> page;
        if (which == QLatin1String("page1")) page = MakePage1();
        if (which == QLatin1String("page2")) {
            auto page2 = std::make_unique<TForm_Step2>();
            // Done while the pointer still has the derived type. Two names let the tests pick
            // index 0 or 1.
            page2->SetTableNames({"CUSTOMERS", "ITEMS"});
            page = std::move(page2);
        }
        if (which == QLatin1String("page3")) page = std::make_unique<TForm_Step3>(dialogs_);
        page->show();
        // Only a warning: a test that needs the keyboard then fails at its own focus or key
        // checks.
        if (!QTest::qWaitForWindowActive(page.get())) qWarning("page did not become active");
        return page;
    }

private slots:
    void initTestCase() { session_ = std::make_unique<ImportSession>(dialogs_); }

    // Runs before each test and each data row. It assigns into the existing object instead of
    // making a new one, so what session_ was given stays valid while old answers and recorded
    // requests disappear.
    void init() { dialogs_ = ScriptedDialogs{}; }

    void windowsHaveFixedClientSizesTitleBarsAndJapaneseFonts() {
        const auto page1 = MakePage1();
        TForm_Step2 page2;
        TForm_Step3 page3(dialogs_);
        // The three pages have different types, and a braced list in a range-for needs a single
        // one, hence the casts to the common base.
        for (TWizardPage* page : {static_cast<TWizardPage*>(page1.get()), static_cast<TWizardPage*>(&page2),
                                  static_cast<TWizardPage*>(&page3)}) {
            page->show();
            QCOMPARE(page->size(), QSize(472, 286));
            // Equal minimum and maximum sizes are what makes the window impossible to resize.
            QCOMPARE(page->minimumSize(), page->maximumSize());
            const Qt::WindowFlags flags = page->windowFlags();
            QVERIFY(flags & Qt::WindowTitleHint);
            // The title bar must carry no system menu and no close, minimize or maximize button,
            // so each of these hints has to be absent, not just one of them.
            QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QCOMPARE(page->windowTitle(), QStringLiteral("CSVインポートツール"));
            // Either family name passes, so the test holds with whichever of the two fonts is
            // installed. The heading in Label3 needs a font of its own, 15 pixels high and bold.
            QVERIFY(ShowsJapaneseFont(page->Label4->font(), {"IPAPGothic", "ＭＳ Ｐゴシック"}, 12));
            QVERIFY(ShowsJapaneseFont(page->Label3->font(), {"IPAGothic", "ＭＳ ゴシック"}, 15));
            QVERIFY(page->Label3->font().bold());
        }
        QCOMPARE(page1->Label3->text(), QStringLiteral("Step1"));
        QCOMPARE(page3.Label3->text(), QStringLiteral("Step3"));

        TPB_Form progress;
        progress.show();
        QCOMPARE(progress.size(), QSize(472, 54));
        QVERIFY(progress.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(progress.PB1->value(), 0);
        QCOMPARE(progress.PB1->maximum(), 100);
        QVERIFY(ShowsJapaneseFont(progress.Label1->font(), {"IPAPGothic", "ＭＳ Ｐゴシック"}, 12));
        // Nothing inside the progress window may hold the keyboard focus.
        QCOMPARE(progress.focusWidget(), nullptr);
    }

    void progressWindowPassesTheEventLoopWhenTheBarMoves() {
        TPB_Form progress;
        progress.show();
        int delivered = 0;
        // A zero timer serves as a probe: it fires only when the event loop is passed, so
        // delivered counts the passes that did real work.
        QTimer::singleShot(0, &progress, [&] { ++delivered; });
        progress.SetPositionImmediate(0);
        progress.ProcessPendingEvents();
        QCOMPARE(delivered, 1);
        // Lines that leave the bar where it was share one pass per frame...
        QTimer::singleShot(0, &progress, [&] { ++delivered; });
        // The bar still stands at 0 and the previous pass was a moment ago, so this call is to
        // skip the loop. The second probe stays pending and delivered remains 1.
        progress.ProcessPendingEvents();
        QCOMPARE(delivered, 1);
        // ...and a move is drawn at once.
        progress.SetPositionImmediate(1);
        // The bar has moved from 0 to 1, so this call must run the loop. It delivers the probe
        // left over from above, which takes delivered to 2 without a third timer.
        progress.ProcessPendingEvents();
        QCOMPARE(delivered, 2);
        QCOMPARE(progress.PB1->value(), 1);
    }

    void tabOrderAndInitialFocus_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("pick");  // what the user does before tabbing
        QTest::addColumn<QStringList>("visits");  // focus at start, then after each Tab
        // Each list but the last ends where it began, which shows that Tab goes round in a closed
        // ring.
        QTest::newRow("page1") << "page1" << ""
                               << QStringList{"ED01", "EE01", "Button3", "Button4", "CB01", "cbDiarect", "ED01"};
        // Tab passes over disabled widgets, so Button3 is missing here and appears after CB01 once
        // a table is picked, as in the next row.
        QTest::newRow("page2_next_disabled") << "page2" << ""
                                             << QStringList{"Button4", "Button1", "CB01", "Button4"};
        QTest::newRow("page2_table_picked") << "page2" << "table"
                                            << QStringList{"Button4", "Button1", "CB01", "Button3", "Button4"};
        QTest::newRow("page3_finish_disabled") << "page3" << ""
                                               << QStringList{"Button4", "Button1", "EE01", "CHB1", "CHB2", "Button4"};
        // Naming an existing file enables Button3, which then follows CHB2; the row stops there
        // instead of closing the ring.
        QTest::newRow("page3_file_named") << "page3" << "file"
                                          << QStringList{"Button4", "Button1", "EE01", "CHB1", "CHB2", "Button3"};
    }

    void tabOrderAndInitialFocus() {
        QFETCH(QString, page);
        QFETCH(QString, pick);
        QFETCH(QStringList, visits);
        // Must live to the end of the test: the file named on page 3 has to exist for Button3 to
        // be enabled.
        test::TempFolder folder;
        const auto window = ShowPage(page);
        QCOMPARE(NameOf(QApplication::focusWidget()), visits.first());
        // The downcast relies on the data table, which uses "table" only with page2 and "file"
        // only with page3.
        if (pick == QLatin1String("table")) static_cast<TForm_Step2*>(window.get())->CB01->setCurrentIndex(0);
        if (pick == QLatin1String("file"))
            static_cast<TForm_Step3*>(window.get())
                ->EE01->setText(QString::fromStdString(folder.WriteFile("a.csv", "1\n").string()));
        // Read again after the pick, so the comparison also shows that picking a table or naming a
        // file did not move the focus.
        QStringList seen{NameOf(QApplication::focusWidget())};
        for (qsizetype i = 1; i < visits.size(); ++i) {
            // The receiver is looked up on each round because the previous Tab moved the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << NameOf(QApplication::focusWidget());
        }
        QCOMPARE(seen, visits);
    }

    void footerButtonsMarkTheFocus() {
        const auto window = ShowPage(QStringLiteral("page2"));
        auto* page2 = static_cast<TForm_Step2*>(window.get());
        QCOMPARE(page2->Button4->geometry(), QRect(392, 6, 75, 25));
        QCOMPARE(page2->Button1->geometry(), QRect(232, 5, 75, 25));
        // The page opens with the focus on Cancel, given without a key.
        QVERIFY(page2->Button4->hasFocus());
        // Each button is compared with itself, once with and once without the focus, so caption
        // and frame cancel out. These two grabs must come before the Tab that swaps the focus from
        // Button4 to Button1.
        const QImage cancelFocused = Grab(page2->Button4);
        const QImage backUnfocused = Grab(page2->Button1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(page2->Button1->hasFocus());
        const QImage cancelUnfocused = Grab(page2->Button4);
        const QImage backFocused = Grab(page2->Button1);

        for (const auto& [name, focused, unfocused] :
             {std::tuple{"cancel_at_open", cancelFocused, cancelUnfocused},
              std::tuple{"back_after_tab", backFocused, backUnfocused}}) {
            const FocusDifference difference = CompareGrabs(focused, unfocused);
            // A dotted line: every other pixel of the rectangle.
            QVERIFY2(difference.markedOnRing >= difference.markRing * 2 / 5, name);
            // Nothing else may change, so a caption that shifts or a face that changes colour with
            // the focus fails here.
            QVERIFY2(difference.changedElsewhere == 0, name);
        }
    }

    void labelsKeepInsideTheirBoxes_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QRect>("box");  // left, top, width; the height may grow for the underline
        QTest::addColumn<QString>("control");  // the control to the label's right
        QTest::newRow("page1_server") << "page1" << "Label1" << QRect(18, 117, 65, 12) << "ED01";
        QTest::newRow("page1_database") << "page1" << "Label2" << QRect(18, 143, 85, 12) << "EE01";
        QTest::newRow("page1_charset") << "page1" << "Label5" << QRect(17, 169, 100, 12) << "CB01";
        QTest::newRow("page1_dialect") << "page1" << "Label6" << QRect(18, 199, 99, 12) << "cbDiarect";
        QTest::newRow("page2_table") << "page2" << "Label1" << QRect(78, 135, 76, 12) << "CB01";
        QTest::newRow("page3_csv_file") << "page3" << "Label2" << QRect(16, 143, 82, 12) << "EE01";
    }

    void labelsKeepInsideTheirBoxes() {
        QFETCH(QString, page);
        QFETCH(QString, label);
        QFETCH(QRect, box);
        QFETCH(QString, control);
        const auto window = ShowPage(page);
        auto* shown = window->findChild<QLabel*>(label);
        auto* neighbour = window->findChild<QWidget*>(control);
        // findChild gives null for an unknown object name; this stops a mistyped row before the
        // pointers are used.
        QVERIFY(shown && neighbour);
        QCOMPARE(shown->pos(), box.topLeft());
        QCOMPARE(shown->width(), box.width());
        QVERIFY(shown->height() >= box.height());
        // sizeHint is the room the text asks for. If it were wider than the box, the end of the
        // text would be cut off.
        QVERIFY(shown->sizeHint().width() <= box.width());  // the whole text is shown

        // The text as drawn: its last dark pixel lies inside the box, clear of the control.
        const QImage image = Grab(window.get());
        // -1 stands for no ink found. A label that draws nothing therefore fails the check against
        // box.left() instead of passing unnoticed.
        int inkLeft = -1, inkRight = -1;
        // The scan covers the label's rows from the window's left edge up to the neighbouring
        // control, not just the box, so ink that spills over either side of the box is seen.
        for (int x = 0; x < neighbour->x(); ++x) {
            for (int y = shown->y(); y < shown->y() + shown->height(); ++y) {
                // qGray runs from 0 for black to 255 for white; the limit of 160 skips the
                // background and the faint edges of smoothed letters.
                if (qGray(image.pixel(x, y)) < 160) {
                    if (inkLeft < 0) inkLeft = x;
                    // Columns are visited from left to right, so the first hit fixes inkLeft and
                    // the latest hit is the right end so far.
                    inkRight = x;
                }
            }
        }
        QVERIFY(inkLeft >= box.left());
        // QRect::right() is left + width - 1, the last column inside the box: for Label1 on page 1
        // that is 18 + 65 - 1 = 82.
        QVERIFY2(inkRight <= box.right(), qPrintable(QStringLiteral("text ends at %1").arg(inkRight)));
    }

    void keysOnPages2And3_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        // 0 can mean "stays open" only as long as none of the Step codes used in the rows is 0.
        QTest::addColumn<int>("result");  // 0: the page stays open
        QTest::newRow("p2_escape_in_list") << "page2" << "CB01" << int(Qt::Key_Escape) << int(StepCancel);
        QTest::newRow("p2_escape_on_back") << "page2" << "Button1" << int(Qt::Key_Escape) << int(StepCancel);
        // An empty control leaves the focus where the page put it, on Button4, so Return right
        // after opening means Cancel.
        QTest::newRow("p2_enter_at_open") << "page2" << "" << int(Qt::Key_Return) << int(StepCancel);
        QTest::newRow("p2_enter_on_back") << "page2" << "Button1" << int(Qt::Key_Return) << int(StepBack);
        // Return in the list, and in the file box and check box of page 3, must press no button;
        // an automatic default button would break these rows.
        QTest::newRow("p2_enter_in_list") << "page2" << "CB01" << int(Qt::Key_Return) << 0;
        QTest::newRow("p3_escape_in_file_box") << "page3" << "EE01" << int(Qt::Key_Escape) << int(StepCancel);
        QTest::newRow("p3_escape_on_check_box") << "page3" << "CHB2" << int(Qt::Key_Escape) << int(StepCancel);
        QTest::newRow("p3_enter_in_file_box") << "page3" << "EE01" << int(Qt::Key_Return) << 0;
        QTest::newRow("p3_enter_on_check_box") << "page3" << "CHB1" << int(Qt::Key_Return) << 0;
        // Key_Enter is the key on the numeric keypad, Key_Return the main one; both have to press
        // the focused button.
        QTest::newRow("p3_enter_on_cancel") << "page3" << "Button4" << int(Qt::Key_Enter) << int(StepCancel);
    }

    void keysOnPages2And3() {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, result);
        const auto window = ShowPage(page);
        // Set up before the key is sent, since a spy records only what is emitted after it exists.
        QSignalSpy finished(window.get(), &QDialog::finished);
        QWidget* target = control.isEmpty() ? QApplication::focusWidget() : window->findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus();
        // Sent to the widget that really holds the focus, which can be a child of target, as with
        // an editable combo box and its line edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (result == 0) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(window->isVisible());
        } else {
            QCOMPARE(finished.count(), 1);
            // The argument of finished is the dialog's result code, which carries the Step value
            // of the button or key.
            QCOMPARE(finished.first().first().toInt(), result);
        }
    }

    void escapeClosesAnOpenListFirst() {
        const auto window = ShowPage(QStringLiteral("page2"));
        auto* page2 = static_cast<TForm_Step2*>(window.get());
        QSignalSpy finished(page2, &QDialog::finished);
        page2->CB01->setFocus();
        page2->CB01->showPopup();
        // The open list is a window of its own and may appear with a delay, so the test waits for
        // it and then sends Escape to it, not to the page.
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // The first Escape has only closed the list. The second, sent to the page's focus widget,
        // must end the page with StepCancel.
        QCOMPARE(finished.count(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(StepCancel));
    }

    void escapeOnPage1ClosesItFromAnyControl() {
        for (const char* control : {"ED01", "EE01", "CB01", "cbDiarect", "Button3"}) {
            // Built anew for each control, because Escape closes the page.
            const auto page1 = MakePage1();
            page1->show();
            QVERIFY(QTest::qWaitForWindowActive(page1.get()));
            QSignalSpy closed(page1.get(), &TForm_Step1::Closed);
            page1->findChild<QWidget*>(control)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(closed.count(), 1);
            QVERIFY(!page1->isVisible());
        }
        QVERIFY(dialogs_.loginRequests.empty());  // no Enter or Escape ever started the wizard
    }

    void acceleratorsFocusControlsAndPressButtons() {
        const auto page1 = MakePage1();
        page1->show();
        QVERIFY(QTest::qWaitForWindowActive(page1.get()));
        // ED01 has the focus when the page opens, so Alt+S is tried last, once the focus has gone
        // elsewhere; at the start it would pass without doing anything.
        const std::pair<Qt::Key, QWidget*> page1Keys[] = {
            {Qt::Key_D, page1->EE01}, {Qt::Key_C, page1->CB01}, {Qt::Key_Q, page1->cbDiarect}, {Qt::Key_S, page1->ED01}};
        for (const auto& [key, control] : page1Keys) {
            // The key goes to the window, not to the control, so it can only work through the
            // label's accelerator.
            QTest::keyClick(page1.get(), key, Qt::AltModifier);
            QVERIFY2(control->hasFocus(), qPrintable(control->objectName()));
        }

        auto window = ShowPage(QStringLiteral("page2"));
        auto* page2 = static_cast<TForm_Step2*>(window.get());
        QSignalSpy finished2(page2, &QDialog::finished);
        QTest::keyClick(page2, Qt::Key_I, Qt::AltModifier);
        QVERIFY(page2->CB01->hasFocus());
        // That this press did nothing is shown further down, where finished2 holds exactly one
        // entry after the second press.
        QTest::keyClick(page2, '>', Qt::AltModifier);  // Next is still disabled
        page2->CB01->setCurrentIndex(1);
        QTest::keyClick(page2, '>', Qt::AltModifier);
        // A button pressed by its accelerator goes through an animated click and is released a
        // little later from the event loop, so the signal has to be waited for.
        QVERIFY(finished2.wait(2000));
        QCOMPARE(finished2.count(), 1);
        QCOMPARE(finished2.first().first().toInt(), int(StepNext));

        // Assigning the new page destroys the old one, so page2 must not be used from here on.
        window = ShowPage(QStringLiteral("page3"));
        auto* page3 = static_cast<TForm_Step3*>(window.get());
        QSignalSpy finished3(page3, &QDialog::finished);
        QTest::keyClick(page3, Qt::Key_C, Qt::AltModifier);
        QVERIFY(page3->EE01->hasFocus());
        QTest::keyClick(page3, Qt::Key_H, Qt::AltModifier);
        // The check box is toggled by the same delayed click, hence the repeated test.
        QTRY_VERIFY(!page3->CHB1->isChecked());
        QTest::keyClick(page3, '<', Qt::AltModifier);
        QVERIFY(finished3.wait(2000));
        QCOMPARE(finished3.first().first().toInt(), int(StepBack));
    }

    void nextNeedsAPickedTable() {
        TForm_Step2 page2;
        // The eight bytes of the second name can't be read as UTF-8, since 0x83 never starts a
        // character there. A name rebuilt from text decoded that way would no longer match the
        // table in the database.
        page2.SetTableNames({"CUSTOMERS", "\x83\x65\x81\x5B\x83\x75\x83\x8B", "ITEMS"});  // Shift-JIS bytes
        page2.show();
        QCOMPARE(page2.CB01->count(), 3);
        // No table is preselected: index -1 goes with a disabled Button3 and an empty
        // SelectedTable().
        QCOMPARE(page2.CB01->currentIndex(), -1);
        QVERIFY(!page2.Button3->isEnabled());
        QCOMPARE(page2.SelectedTable(), std::string());
        page2.CB01->setCurrentIndex(1);
        QVERIFY(page2.Button3->isEnabled());
        // The name goes back to the database as it came, whatever it looks like on screen.
        QCOMPARE(page2.SelectedTable(), std::string("\x83\x65\x81\x5B\x83\x75\x83\x8B"));

        // Replacing the list with an empty one must also drop the earlier pick; otherwise Button3
        // would stay enabled with no table behind it.
        page2.SetTableNames({});
        QVERIFY(!page2.Button3->isEnabled());
    }

    void finishNeedsAnExistingFile_data() {
        QTest::addColumn<QString>("typed");  // {dir} is the test folder
        QTest::addColumn<bool>("enabled");
        QTest::newRow("file") << "{dir}/data.csv" << true;
        QTest::newRow("file_without_extension") << "{dir}/data" << true;
        QTest::newRow("folder") << "{dir}/sub" << false;
        QTest::newRow("missing") << "{dir}/none.csv" << false;
        QTest::newRow("empty") << "" << false;
        // The slash makes the path ask for a folder named data.csv, so it does not name the file
        // even though that file exists.
        QTest::newRow("trailing_slash") << "{dir}/data.csv/" << false;
        QTest::newRow("leading_blank_not_trimmed") << " {dir}/data.csv" << false;
        // Resolved against the current folder, which the test moves into its temporary folder for
        // this purpose.
        QTest::newRow("relative_to_current_folder") << "data.csv" << true;
        QTest::newRow("relative_folder") << "sub" << false;
        // Links count as what they point to: this one passes, and the link to a folder fails like
        // the folder itself.
        QTest::newRow("link_to_file") << "{dir}/link-file" << true;
        QTest::newRow("link_to_folder") << "{dir}/link-folder" << false;
    }

    void finishNeedsAnExistingFile() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        test::TempFolder folder;
        folder.WriteFile("data.csv", "1\n");
        folder.WriteFile("data", "1\n");
        fs::create_directory(folder.path() / "sub");
        fs::create_symlink(folder.path() / "data.csv", folder.path() / "link-file");
        fs::create_directory_symlink(folder.path() / "sub", folder.path() / "link-folder");
        // The current folder belongs to the whole process, so it is saved here and put back after
        // the check.
        const QString before = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.path().string()));

        TForm_Step3 page3(dialogs_);
        page3.EE01->setText(typed.replace(QStringLiteral("{dir}"), QString::fromStdString(folder.path().string())));
        // Kept in a variable so that the current folder is restored before QCOMPARE, which leaves
        // the function on a failure and would otherwise leave later tests in a deleted folder.
        const bool finish = page3.Button3->isEnabled();
        QDir::setCurrent(before);
        QCOMPARE(finish, enabled);
    }

    void finishFollowsEveryKeystroke() {
        test::TempFolder folder;
        folder.WriteFile("data", "1\n");
        folder.WriteFile("data.csv", "1\n");
        TForm_Step3 page3(dialogs_);
        page3.show();
        const QString dir = QString::fromStdString(folder.path().string()) + QLatin1Char('/');
        page3.EE01->setText(dir);
        QVERIFY(!page3.Button3->isEnabled());  // a folder

        QList<bool> states;
        // Slots of a signal run in the order of their connection. This one is connected after the
        // page was built, so whatever the page itself connected to textChanged has already run
        // when Button3 is read.
        connect(page3.EE01, &QLineEdit::textChanged, &page3, [&] { states << page3.Button3->isEnabled(); });
        page3.EE01->setFocus();
        // Puts the cursor behind the slash without selecting, so the typed letters extend the
        // folder path instead of replacing it.
        page3.EE01->end(false);
        QTest::keyClicks(page3.EE01, QStringLiteral("data.csv"));
        // One value for each letter: "d", "da" and "dat" don't exist, "data" does (4th), "data."
        // to "data.cs" don't, and "data.csv" does (8th).
        QCOMPARE(states, (QList<bool>{false, false, false, true, false, false, false, true}));
        // Leaves "data.cs", which is no file, so the rule has to work for deletions too.
        QTest::keyClick(page3.EE01, Qt::Key_Backspace);
        QVERIFY(!page3.Button3->isEnabled());
    }

    void fileDialogsRememberTheLastChoice_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        // Label and patterns take turns, separated by bars, so four parts describe two filters.
        QTest::newRow("page1_database") << "page1" << "データベースの指定"
                                        << "Interbase/Firebird Database(*.gdb;*.idb;*.fdb)|*.gdb;*.idb;*.fdb|"
                                           "すべてのファイル(*.*)|*.*"
                                        << "fdb";
        QTest::newRow("page3_csv") << "page3" << "CSVファイルの指定"
                                   << "CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*" << "csv";
    }

    void fileDialogsRememberTheLastChoice() {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        test::TempFolder folder;
        // The blank in the name shows that the path reaches the box whole. The file really exists,
        // because page 3 enables Button3 only for an existing file.
        const std::string chosen = folder.WriteFile("chosen file." + Bytes(suffix), "1\n").string();
        const auto window = ShowPage(page);
        auto* box = window->findChild<TEllipsesEdit*>(QStringLiteral("EE01"));
        box->setText(QStringLiteral("typed by hand"));

        // Used up in order: the first click gets the file, the second gets nullopt, which stands
        // for a cancelled dialog.
        dialogs_.fileAnswers = {chosen, std::nullopt};
        QTest::mouseClick(box->Button(), Qt::LeftButton);
        QCOMPARE(box->text(), QString::fromStdString(chosen));
        if (page == QLatin1String("page3")) QVERIFY(static_cast<TForm_Step3*>(window.get())->Button3->isEnabled());
        box->setText(QStringLiteral("typed again"));
        QTest::mouseClick(box->Button(), Qt::LeftButton);  // cancelled
        // Cancelling must leave the box as it was, neither emptied nor set back to the file chosen
        // before.
        QCOMPARE(box->text(), QStringLiteral("typed again"));

        QCOMPARE(dialogs_.fileRequests.size(), 2u);
        const OpenFileRequest& first = dialogs_.fileRequests[0];
        QCOMPARE(QString::fromStdString(first.title), title);
        QCOMPARE(QString::fromStdString(first.filter), filter);
        QCOMPARE(QString::fromStdString(first.defaultSuffix), suffix);
        QCOMPARE(first.initialFileName, std::string());  // not the box's text
        // The second dialog starts from the file chosen in the first, although the box said "typed
        // again" by then and that dialog was cancelled.
        QCOMPARE(dialogs_.fileRequests[1].initialFileName, chosen);
    }

    void presetsFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("charset");
        // The switch rules themselves are the general tests' table; here, what page 1
        // does with the presets at its first showing: each box filled, the charset
        // matched against the page's own list.
        QTest::newRow("none") << QStringList{} << "" << "" << "NONE";
        QTest::newRow("all_three") << QStringList{"-s:srv", "-d:/db/x.fdb", "-c:UTF8"} << "srv" << "/db/x.fdb" << "UTF8";
        // The match ignores case, and the box shows the entry as the list spells it.
        QTest::newRow("charset_lower_case") << QStringList{"-c:utf8"} << "" << "" << "UTF8";
        // A charset missing from the list falls back to NONE, the value used without a switch.
        QTest::newRow("charset_unknown") << QStringList{"-c:XYZ"} << "" << "" << "NONE";
    }

    void presetsFromTheCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, charset);
        const auto page1 = MakePage1(args);
        page1->show();
        QCOMPARE(page1->ED01->text(), server);
        QCOMPARE(page1->EE01->text(), database);
        QCOMPARE(page1->CB01->currentText(), charset);
        QCOMPARE(page1->cbDiarect->currentText(), QStringLiteral("3"));
    }

    void presetsAndListAreSetAtTheFirstShowingOnly() {
        const auto page1 = MakePage1({"-s:srv", "-c:UTF8"});
        page1->show();
        // Indexes run from 0 to 52, so the two checks below pin both ends of the list.
        QCOMPARE(page1->CB01->count(), 53);
        QCOMPARE(page1->CB01->itemText(0), QStringLiteral("ASCII"));
        QCOMPARE(page1->CB01->itemText(52), QStringLiteral("WIN1258"));
        QCOMPARE(page1->cbDiarect->count(), 2);
        QCOMPARE(page1->cbDiarect->itemText(1), QStringLiteral("1"));

        page1->ED01->setText(QStringLiteral("typed"));
        // An entry is picked first and then altered by hand to text that matches no entry.
        // Applying the presets again would bring back UTF8, and filling the list again would make
        // 106 entries, so both mistakes would show.
        page1->CB01->setCurrentIndex(page1->CB01->findText(QStringLiteral("WIN1252")));
        page1->CB01->setEditText(QStringLiteral("WIN1252x"));
        page1->hide();
        page1->show();
        QCOMPARE(page1->ED01->text(), QStringLiteral("typed"));
        QCOMPARE(page1->CB01->currentText(), QStringLiteral("WIN1252x"));
        QCOMPARE(page1->CB01->count(), 53);
        // Typed text is the value; it never becomes an entry.
        QTest::keyClick(page1->CB01, Qt::Key_Return);
        QCOMPARE(page1->CB01->count(), 53);
    }

    void dialectFollowsTheUsersChoiceOnly() {
        TabloadWizard wizard(*session_, dialogs_, {"tabload"}, RegionalSettings{});
        // The page belongs to wizard, so the pointer is good only as long as this local object
        // lives.
        TForm_Step1* page1 = &wizard.Page1();
        page1->show();
        QVERIFY(QTest::qWaitForWindowActive(page1));
        QCOMPARE(session_->SQLDialect(), 3);
        // setCurrentIndex changes the index without emitting activated, the signal Qt keeps for a
        // choice made by the user. The list now shows "1" while the session stays at 3.
        page1->cbDiarect->setCurrentIndex(1);  // not the user: nothing is set
        QCOMPARE(session_->SQLDialect(), 3);
        // Back to the first entry, so that the Down key below has an entry to move to.
        page1->cbDiarect->setCurrentIndex(0);

        page1->cbDiarect->setFocus();
        QTest::keyClick(page1->cbDiarect, Qt::Key_Down);
        QCOMPARE(page1->cbDiarect->currentText(), QStringLiteral("1"));
        QCOMPARE(session_->SQLDialect(), 1);
        // Besides testing the way back, this returns the shared session to dialect 3.
        QTest::keyClick(page1->cbDiarect, Qt::Key_Up);
        QCOMPARE(session_->SQLDialect(), 3);
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in a .cpp file instead of a header.
QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
