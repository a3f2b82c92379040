// TEllipsesEdit and its button on real widgets with the pages' 12-pixel font.
#include "ellipses_edit.h"

#include <QDialog>
#include <QPushButton>
#include <QShortcut>
#include <QtTest>

using tabload::TEditStyle;
using tabload::TEllipsesButton;
using tabload::TEllipsesEdit;

// Makes the enum known to Qt's meta-type system, so that buttonShownByEditStyle can keep it in a
// data column and fetch it by type.
Q_DECLARE_METATYPE(tabload::TEditStyle)

namespace {

// The size is set in pixels, not points, so text metrics do not depend on the screen's resolution;
// the height of 12 expected from a frameless box rests on this. The families are tried in order,
// the second one serving where the first is not installed.
QFont PageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    return font;
}

// Has to be wider than the 338-pixel box: only then does the text scroll, putting the caret at the
// right limit of the text area, which is what the caret checks measure. It is plain ASCII because
// QTest::keyClicks types it.
const QString kLongText =
    QStringLiteral("/srv/firebird/data/an unusually long folder name/sales ledger 2024.fdb");

// Page 1 in small: a plain box before the ellipsis box and one after it.
struct Page {
    // Owns the three boxes as their parent, so the raw pointers are valid exactly as long as the
    // Page.
    QWidget window;
    QLineEdit* before;
    TEllipsesEdit* box;
    QLineEdit* after;

    // The creation order before, box, after is also the Tab order, and buttonIsNeverFocused
    // depends on it.
    explicit Page(TEditStyle style) {
        window.setFont(PageFont());
        window.resize(472, 286);
        before = new QLineEdit(&window);
        before->setObjectName(QStringLiteral("ED01"));
        before->setGeometry(121, 114, 121, 20);
        box = new TEllipsesEdit(&window);
        box->setObjectName(QStringLiteral("EE01"));
        box->setGeometry(121, 140, 338, 20);
        box->SetEditStyle(style);
        after = new QLineEdit(&window);
        after->setObjectName(QStringLiteral("ED02"));
        after->setGeometry(121, 166, 138, 20);
    }

    // Waits for activation, not just exposure, because a widget gets the keyboard focus only in an
    // active window. Returns false on a timeout; the callers wrap it in QVERIFY, which cannot
    // stand here since it returns from a void function.
    [[nodiscard]] bool Show() {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }

    /// Right edge of the text cursor with the caret at the end of the text.
    int CaretRightAtEnd() {
        box->end(false);
        box->repaint();  // QLineEdit scrolls the text while painting
        return CaretRight();
    }

    // The rectangle is in the box's own coordinates, so it can be compared with
    // Button()->geometry(). It reflects the last scroll position, hence the repaint in
    // CaretRightAtEnd before it is read.
    int CaretRight() const {
        return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().right();
    }
};

// The pixel inside the top-left corner: white highlight when released, plain
// face when pressed.
QRgb CornerPixel(QWidget* button) { return button->grab().toImage().pixel(1, 1); }

// QTest::keyClicks takes ASCII only; the key code of a letter is its upper case.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The text is passed beside the key code, so the letter arrives in its own case and
        // without Shift: "ä" is sent as key 0xC4 with the text "ä".
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
    }
}

// A function rather than a constant, because constants at this level are initialised before main
// has created the application whose palette is read.
QRgb Face() { return QApplication::palette().color(QPalette::Button).rgb(); }

constexpr QRgb kWhite = 0xffffffff;

}  // namespace

// QtTest runs each private slot as a test, once per row of the slot with the same name plus _data
// where there is one. Every run builds its own window, so rows share no widget state and can be
// run singly. Most behaviour is checked from outside, through geometry, focus, signals and grabbed
// pixels, which requires the window to be shown first.
class TestEllipsesEdit : public QObject {
    Q_OBJECT

private slots:
    void heightSnapsToMinHeight_data();
    void heightSnapsToMinHeight();
    void buttonStaysInsideAndTextStaysClear_data();
    void buttonStaysInsideAndTextStaysClear();
    void buttonShownByEditStyle_data();
    void buttonShownByEditStyle();
    void enterSelectsAllAndChangesNothing_data();
    void enterSelectsAllAndChangesNothing();
    void enterStaysInBoxEscapeReachesDialog();
    void releaseOutsideRaisesNothing();
    void clickRaisesOnceWithButtonReleased();
    void buttonFace_data();
    void buttonFace();
    void buttonIsNeverFocused();
    void firstCharUpperWhileTyping_data();
    void firstCharUpperWhileTyping();
    void firstCharUpperOnLeavingOrSetting_data();
    void firstCharUpperOnLeavingOrSetting();
};

void TestEllipsesEdit::heightSnapsToMinHeight_data() {
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("resizeBeforeShow");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");

    // The height is forced in both directions: 30 shrinks to 20 here, and 10 grows to 20 in the
    // next row.
    QTest::newRow("framed_taller") << true << false << 30 << 20;
    QTest::newRow("framed_lower") << true << false << 10 << 20;
    QTest::newRow("framed_resized_before_show") << true << true << 30 << 20;
    // Without a frame only the 12 pixels of the font remain, 8 fewer than with one.
    QTest::newRow("frameless_is_font_height") << false << false << 30 << 12;
}

void TestEllipsesEdit::heightSnapsToMinHeight() {
    QFETCH(bool, frame);
    QFETCH(bool, resizeBeforeShow);
    QFETCH(int, requested);
    QFETCH(int, expected);

    Page page(TEditStyle::esAlwaysEllipses);
    page.box->setFrame(frame);
    // A new width as well, so that a button left where it was laid out before shows.
    if (resizeBeforeShow) {
        page.box->resize(300, requested);
    }
    QVERIFY(page.Show());
    // The fallback for the pages' font must really be a Japanese one.
    QCOMPARE(QFontInfo(page.box->font()).family(), QStringLiteral("IPAPGothic"));
    if (!resizeBeforeShow) {
        page.box->resize(300, requested);
    }

    // Only the height is forced; a requested width must come through unchanged.
    QCOMPARE(page.box->width(), 300);
    QCOMPARE(page.box->height(), expected);
    // Layouts ask for the size hint, so it has to agree with the height the box forces on itself.
    QCOMPARE(page.box->sizeHint().height(), expected);
    // The button was laid out for the snapped height, not the requested one.
    const QRect button = page.box->Button()->geometry();
    QVERIFY2(page.box->rect().contains(button), qPrintable(QDebug::toString(button)));
    // QRect::right() is the last column inside the rectangle. In a box 300 wide the columns end at
    // 299 and the button must reach at least 297, leaving 2 pixels at most for the frame.
    QVERIFY(button.right() >= page.box->width() - 3);
    // Allows 2 pixels above and 2 below: at least 16 for the framed box of 20, at least 8 for the
    // frameless one of 12.
    QVERIFY(button.height() >= expected - 4);
}

void TestEllipsesEdit::buttonStaysInsideAndTextStaysClear_data() {
    QTest::addColumn<bool>("frame");
    QTest::newRow("framed") << true;
    QTest::newRow("frameless") << false;
}

void TestEllipsesEdit::buttonStaysInsideAndTextStaysClear() {
    QFETCH(bool, frame);

    Page page(TEditStyle::esAlwaysEllipses);
    page.box->setFrame(frame);
    QVERIFY(page.Show());
    page.box->setFocus();
    // Typed rather than set, so the text scrolls key by key as it does for a user.
    QTest::keyClicks(page.box, kLongText);
    QCOMPARE(page.box->text(), kLongText);

    const QRect button = page.box->Button()->geometry();
    QVERIFY(page.box->Button()->isVisible());
    QVERIFY2(page.box->rect().contains(button), qPrintable(QDebug::toString(button)));
    QVERIFY(button.right() >= page.box->width() - 3);
    QVERIFY(button.height() >= page.box->height() - 4);
    // Strictly less: the caret's last column must lie before the button's first one, otherwise the
    // button would cover the end of the text.
    QVERIFY2(page.CaretRightAtEnd() < button.left(),
             qPrintable(QStringLiteral("caret %1, button at %2")
                            .arg(page.CaretRight())
                            .arg(button.left())));
}

// Each style is tried with and without focus: esNormal never shows the button, esEllipses only
// while the box has the focus, esAlwaysEllipses in both cases.
void TestEllipsesEdit::buttonShownByEditStyle_data() {
    QTest::addColumn<TEditStyle>("style");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("visible");

    QTest::newRow("normal_focused") << TEditStyle::esNormal << true << false;
    QTest::newRow("normal_left") << TEditStyle::esNormal << false << false;
    QTest::newRow("ellipses_focused") << TEditStyle::esEllipses << true << true;
    QTest::newRow("ellipses_left") << TEditStyle::esEllipses << false << false;
    QTest::newRow("always_focused") << TEditStyle::esAlwaysEllipses << true << true;
    QTest::newRow("always_left") << TEditStyle::esAlwaysEllipses << false << true;
}

void TestEllipsesEdit::buttonShownByEditStyle() {
    QFETCH(TEditStyle, style);
    QFETCH(bool, focused);
    QFETCH(bool, visible);

    Page page(style);
    page.box->setText(kLongText);
    QVERIFY(page.Show());
    // Always through the focus, so that leaving it is what the "left" rows see.
    page.box->setFocus();
    QTRY_VERIFY(page.box->hasFocus());
    if (!focused) {
        page.after->setFocus();
        QTRY_VERIFY(page.after->hasFocus());
    }

    TEllipsesButton* button = page.box->Button();
    QCOMPARE(button->isVisible(), visible);
    const int caretRight = page.CaretRightAtEnd();
    if (visible) {
        QVERIFY(caretRight < button->x());
    } else {
        // The text area reaches the right end again.
        QVERIFY2(caretRight > page.box->width() - 8, qPrintable(QString::number(caretRight)));
    }
}

void TestEllipsesEdit::enterSelectsAllAndChangesNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    const QString path = QStringLiteral("/srv/data/売上 2024.csv");
    // The caret starts inside the text, at its start and at its end in the three path rows, so the
    // selection is shown not to depend on it.
    QTest::newRow("path_return") << path << 4 << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // The keypad's Enter has its own key code and carries a modifier, so handling Return alone
    // would not cover it.
    QTest::newRow("path_keypad_enter")
        << path << 0 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("path_shift_return")
        << path << int(path.size()) << int(Qt::Key_Return)
        << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("empty_box") << QString() << 0 << int(Qt::Key_Return) << Qt::KeyboardModifiers();
}

void TestEllipsesEdit::enterSelectsAllAndChangesNothing() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    Page page(TEditStyle::esAlwaysEllipses);
    page.box->setText(text);
    QVERIFY(page.Show());
    page.box->setFocus();
    QTRY_VERIFY(page.box->hasFocus());
    // Also clears any selection, so the one found after the key press can only come from that key.
    page.box->setCursorPosition(caret);

    // The spies start after the text is set, so they count only what the key press causes.
    QSignalSpy changed(page.box, &QLineEdit::textChanged);
    QSignalSpy returned(page.box, &QLineEdit::returnPressed);
    QTest::keyClick(page.box, Qt::Key(key), modifiers);

    QCOMPARE(page.box->text(), text);
    QCOMPARE(page.box->selectedText(), text);
    // QLineEdit reports -1 when nothing is selected, which is the only possible result in an empty
    // box.
    QCOMPARE(page.box->selectionStart(), text.isEmpty() ? -1 : 0);
    QCOMPARE(changed.count(), 0);
    // Code connected to returnPressed is therefore not run by Enter in this box.
    QCOMPARE(returned.count(), 0);
    QVERIFY(page.box->hasFocus());
}

// Return could leave the box in two ways, through the dialog's default button or through a
// shortcut on the same key. Both are set up here so that either would be noticed.
void TestEllipsesEdit::enterStaysInBoxEscapeReachesDialog() {
    QDialog dialog;
    dialog.setFont(PageFont());
    auto* box = new TEllipsesEdit(&dialog);
    box->setGeometry(10, 10, 300, 20);
    box->setText(QStringLiteral("/srv/data/in.csv"));
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(10, 40, 75, 25);
    ok->setDefault(true);
    // Qt offers a key to shortcuts before it delivers the key press, so the box has to claim
    // Return at that earlier stage too.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), &dialog);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QSignalSpy shortcutUsed(shortcut, &QShortcut::activated);
    QSignalSpy finished(&dialog, &QDialog::finished);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(shortcutUsed.count(), 0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());

    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    // The result code shows that Escape went the dialog's normal way of cancelling, not that
    // something accepted it.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

void TestEllipsesEdit::releaseOutsideRaisesNothing() {
    Page page(TEditStyle::esAlwaysEllipses);
    QVERIFY(page.Show());
    TEllipsesButton* button = page.box->Button();
    QSignalSpy raised(page.box, &TEllipsesEdit::OnButtonClick);

    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QVERIFY(button->Pressed());
    QCOMPARE(CornerPixel(button), Face());

    // Into the text area of the same box.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-40, button->height() / 2));
    QCOMPARE(raised.count(), 0);
    // A release outside still ends the press; otherwise the button would stay drawn as pressed.
    QVERIFY(!button->Pressed());
    QCOMPARE(CornerPixel(button), kWhite);
}

void TestEllipsesEdit::clickRaisesOnceWithButtonReleased() {
    Page page(TEditStyle::esAlwaysEllipses);
    QVERIFY(page.Show());
    TEllipsesButton* button = page.box->Button();

    int raised = 0;
    TEllipsesEdit* sender = nullptr;
    // This and the next start value are ones the checks reject, so they cannot pass unless the
    // handler has run.
    bool pressedWhenRaised = true;
    QRgb cornerWhenRaised = 0;
    // The state is recorded inside the handler because the button is up after the click in any
    // case. What matters is that it is already up when the signal is raised, since a long-running
    // handler would otherwise leave it looking pressed.
    QObject::connect(page.box, &TEllipsesEdit::OnButtonClick, page.box,
                     [&](TEllipsesEdit* box) {
                         ++raised;
                         sender = box;
                         pressedWhenRaised = button->Pressed();
                         cornerWhenRaised = CornerPixel(button);
                     });

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(raised, 1);
    QCOMPARE(sender, page.box);
    QVERIFY(!pressedWhenRaised);
    QCOMPARE(cornerWhenRaised, kWhite);
}

void TestEllipsesEdit::buttonFace_data() {
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("outerCorner");
    QTest::addColumn<QColor>("innerCorner");

    const QColor face = QApplication::palette().color(QPalette::Button);
    QTest::newRow("released") << false << face << QColor(Qt::white);
    // Pressing swaps the shading: the outer corner turns from face to dark, the inner one from
    // white to face.
    QTest::newRow("pressed") << true << QApplication::palette().color(QPalette::Dark) << face;
}

void TestEllipsesEdit::buttonFace() {
    QFETCH(bool, pressed);
    QFETCH(QColor, outerCorner);
    QFETCH(QColor, innerCorner);

    // The size of the button on a 20-pixel box with a 17-pixel scroll arrow.
    TEllipsesButton button;
    button.resize(18, 16);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    if (pressed) {
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(2, 2));
    }
    // Grabbed between press and release, as the pressed look exists only then.
    const QImage image = button.grab().toImage();
    if (pressed) {
        // Released before the checks, because a failing check leaves the function at once and
        // would leave the press open.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(2, 2));
    }

    QCOMPARE(image.pixel(0, 0), outerCorner.rgb());
    QCOMPARE(image.pixel(1, 1), innerCorner.rgb());
    // Dots of 2 x 2 pixels at columns x - 1 and x, rows 7 and 8, for x = 5, 9, 13.
    const QColor black(Qt::black);
    // The dots fill columns 4-5, 8-9 and 12-13, which leaves 4 free columns on each side of the
    // 18. The positions are the same for both rows, so the dots do not move when the button is
    // pressed.
    for (const int x : {5, 9, 13}) {
        for (const QPoint p : {QPoint(x - 1, 7), QPoint(x, 7), QPoint(x - 1, 8), QPoint(x, 8)}) {
            QVERIFY2(image.pixelColor(p) == black, qPrintable(QDebug::toString(p)));
        }
        // One neighbour on each side of the dot, which rules out larger dots or a solid bar: for x
        // = 5 these are (3,8), (6,8), (5,6) and (5,9).
        for (const QPoint p : {QPoint(x - 2, 8), QPoint(x + 1, 8), QPoint(x, 6), QPoint(x, 9)}) {
            QVERIFY2(image.pixelColor(p) != black, qPrintable(QDebug::toString(p)));
        }
    }
}

void TestEllipsesEdit::buttonIsNeverFocused() {
    Page page(TEditStyle::esAlwaysEllipses);
    QVERIFY(page.Show());
    TEllipsesButton* button = page.box->Button();
    page.before->setFocus();
    QTRY_VERIFY(page.before->hasFocus());

    QTest::keyClick(page.before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page.box);
    // If the button took part in the Tab order, this second Tab could stop on it instead of
    // reaching the next box.
    QTest::keyClick(page.box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page.after);
    QTest::keyClick(page.after, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), page.box);

    // A click on the button focuses its box, as a click anywhere on it would.
    page.after->setFocus();
    QTRY_VERIFY(page.after->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QVERIFY(QApplication::focusWidget() != button);
}

void TestEllipsesEdit::firstCharUpperWhileTyping_data() {
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");  // 0: caret at selectionStart
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Only the letter typed into the empty box is raised; for "r" and "s" the box already holds
    // text.
    QTest::newRow("empty_box_first_letter_upper") << true << "" << 0 << 0 << "qrs" << "Qrs";
    // Replacing the whole text counts as typing into an empty box.
    QTest::newRow("whole_text_selected_upper") << true << "abc" << 0 << 3 << "q" << "Q";
    QTest::newRow("caret_inside_unchanged") << true << "abc" << 1 << 0 << "q" << "aqbc";
    QTest::newRow("caret_at_start_unchanged") << true << "abc" << 0 << 0 << "q" << "qabc";
    // "ab" is replaced and "c" stays, so the typed letter is first in the box and still keeps its
    // case.
    QTest::newRow("selection_from_start_not_whole") << true << "abc" << 0 << 2 << "q" << "qc";
    QTest::newRow("non_ascii_letter_unchanged") << true << "" << 0 << 0 << "ä" << "ä";
    QTest::newRow("flag_off") << false << "" << 0 << 0 << "q" << "q";
}

void TestEllipsesEdit::firstCharUpperWhileTyping() {
    QFETCH(bool, flag);
    QFETCH(QString, text);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    Page page(TEditStyle::esAlwaysEllipses);
    // The flag has to be set before the text: setting it on a box that holds "abc" would turn that
    // into "Abc" at once, and the rows starting from "abc" would fail.
    page.box->SetFirstCharUpper(flag);
    page.box->setText(text);
    QVERIFY(page.Show());
    page.box->setFocus();
    QTRY_VERIFY(page.box->hasFocus());
    if (selectionLength > 0) {
        page.box->setSelection(selectionStart, selectionLength);
    } else {
        page.box->setCursorPosition(selectionStart);
    }

    Type(page.box, typed);
    // Read while the box still has the focus, because leaving it applies the rule again: "qabc"
    // would become "Qabc".
    QCOMPARE(page.box->text(), expected);
}

void TestEllipsesEdit::firstCharUpperOnLeavingOrSetting_data() {
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("bySettingFlag");  // else by leaving the box
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Only the first character of the text changes, not the first of each word.
    QTest::newRow("leaving_lower_first") << true << false << "abc def" << "Abc def";
    QTest::newRow("leaving_non_ascii_first") << true << false << "äbc" << "äbc";
    QTest::newRow("leaving_digit_first") << true << false << "1abc" << "1abc";
    QTest::newRow("leaving_flag_off") << false << false << "abc" << "abc";
    QTest::newRow("setting_flag") << true << true << "abc" << "Abc";
}

void TestEllipsesEdit::firstCharUpperOnLeavingOrSetting() {
    QFETCH(bool, flag);
    QFETCH(bool, bySettingFlag);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    Page page(TEditStyle::esAlwaysEllipses);
    QVERIFY(page.Show());
    if (bySettingFlag) {
        // Here the text comes first, since this row tests what setting the flag does to text
        // already present; no focus change is involved.
        page.box->setText(text);
        page.box->SetFirstCharUpper(flag);
    } else {
        page.box->SetFirstCharUpper(flag);
        page.box->setText(text);
        page.box->setFocus();
        QTRY_VERIFY(page.box->hasFocus());
        // Neither setting the text nor entering the box has changed it, so a difference found at
        // the end comes from leaving.
        QCOMPARE(page.box->text(), text);
        page.after->setFocus();
        QTRY_VERIFY(page.after->hasFocus());
    }
    QCOMPARE(page.box->text(), expected);
}

// Supplies a main function that creates the QApplication which widgets need, then runs the slots.
// The moc file is included after it because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestEllipsesEdit)
#include "tst_ellipsesedit.moc"
