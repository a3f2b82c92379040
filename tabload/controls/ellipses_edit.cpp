#include "ellipses_edit.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <algorithm>

namespace tabload {
namespace {

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool IsAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }

QChar AsciiUpper(QChar c) { return IsAsciiLower(c) ? QChar(c.unicode() - u'a' + u'A') : c; }

}  // namespace

// --- TEllipsesButton --------------------------------------------------------

TEllipsesButton::TEllipsesButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The box shows the text cursor; the button the arrow.
    setCursor(Qt::ArrowCursor);
}

void TEllipsesButton::SetPressed(bool pressed) {
    pressed_ = pressed;
    repaint();
}

void TEllipsesButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        SetPressed(true);
    }
}

void TEllipsesButton::mouseReleaseEvent(QMouseEvent* event) {
    // The base clicks only when the pointer is still over the button.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        SetPressed(false);
    }
}

void TEllipsesButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);

    QStyleOptionButton face;
    face.initFrom(this);
    face.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &face, &painter, this);

    const int bw = width();
    const int bh = height();
    const QColor faceColor = palette().color(QPalette::Button);
    if (pressed_) {
        painter.fillRect(rect(), faceColor);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(0, 0, bw - 1, bh - 1);
    } else {
        // Face colour over the outer top and left edge, white inner highlight.
        painter.setPen(faceColor);
        painter.drawLine(0, bh - 2, 0, 1);
        painter.drawLine(0, 0, bw - 2, 0);
        painter.setPen(Qt::white);
        painter.drawLine(1, bh - 3, 1, 2);
        painter.drawLine(1, 1, bw - 3, 1);
    }

    // Three dots, each filling x - r .. x + r - 1 and cy - r .. cy + r - 1: with a
    // one-pixel pen a QRect ellipse covers one pixel more than the rect's size.
    const int q = bw / 4;
    const int r = std::max(q / 4, 1);
    const int cy = std::max(bh / 2, 1);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    for (const int x : {q + 1, 2 * q + 1, 3 * q + 1}) {
        painter.drawEllipse(QRect(x - r, cy - r, 2 * r - 1, 2 * r - 1));
    }
}

// --- TEllipsesEdit ----------------------------------------------------------

TEllipsesEdit::TEllipsesEdit(QWidget* parent)
    : QLineEdit(parent), button_(new TEllipsesButton(this)) {
    connect(button_, &QAbstractButton::clicked, this, &TEllipsesEdit::ButtonClick);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    UpdateButton();
}

void TEllipsesEdit::SetEditStyle(TEditStyle style) {
    if (style == editStyle_) {
        return;
    }
    editStyle_ = style;
    UpdateButton();
}

void TEllipsesEdit::SetFirstCharUpper(bool on) {
    if (on == firstCharUpper_) {
        return;
    }
    firstCharUpper_ = on;
    CapitalizeFirstChar();
}

int TEllipsesEdit::MinHeight() const {
    // Em heights: the pages' font is drawn with no internal leading, so its cell is
    // its em; measured cells would let the deeper descent of a fallback font grow
    // the box past the 20 pixels the pages are laid out for.
    const int f = QFontInfo(font()).pixelSize();
    if (!hasFrame()) {
        return f;
    }
    const int s = QFontInfo(QApplication::font()).pixelSize();
    constexpr int border = 1;  // a one-pixel line on every desktop here
    return f + std::min(s, f) / 4 + 4 * border + 1;
}

void TEllipsesEdit::setFrame(bool frame) {
    QLineEdit::setFrame(frame);
    resize(width(), MinHeight());
    UpdateButton();
}

QSize TEllipsesEdit::sizeHint() const {
    return {QLineEdit::sizeHint().width(), MinHeight()};
}

QSize TEllipsesEdit::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), MinHeight()};
}

bool TEllipsesEdit::ButtonVisible() const {
    switch (editStyle_) {
    case TEditStyle::esNormal:
        return false;
    case TEditStyle::esEllipses:
        return hasFocus();
    case TEditStyle::esAlwaysEllipses:
        return true;
    }
    return false;
}

void TEllipsesEdit::UpdateButton() {
    QMargins margins = textMargins();
    if (ButtonVisible()) {
        QStyleOptionFrame frame;
        initStyleOption(&frame);
        const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // Framed: the button fills the right end of the area inside the frame.
        // Frameless: it fills the right end of the box.
        const int inset = hasFrame() ? frame.lineWidth : 0;
        const int bw = hasFrame() ? w + 1 : w;
        button_->setGeometry(width() - inset - bw, inset, bw, height() - 2 * inset);
        button_->show();

        // QLineEdit keeps 2 pixels of its own inside the margin; 2 more keep the
        // text clear of the button's edge.
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &frame, this);
        const int covered = std::max(0, contents.right() + 1 - button_->x());
        margins.setRight(covered + 2);
    } else {
        button_->hide();
        button_->setGeometry(width(), 0, 0, height());
        margins.setRight(0);
    }
    if (margins != textMargins()) {
        setTextMargins(margins);
    }
    update();
}

void TEllipsesEdit::ButtonClick() {
    // Whatever the handler does (a modal file dialog) happens with the button
    // already drawn released.
    button_->SetPressed(false);
    emit OnButtonClick(this);
}

void TEllipsesEdit::CapitalizeFirstChar() {
    if (!firstCharUpper_) {
        return;
    }
    QString current = text();
    if (current.isEmpty() || !IsAsciiLower(current.front())) {
        return;
    }
    current[0] = AsciiUpper(current.front());
    setText(current);
}

bool TEllipsesEdit::TypingReplacesWholeText() const {
    const QString current = text();
    return current.isEmpty() || (selectionStart() == 0 && selectionLength() == current.size());
}

bool TEllipsesEdit::event(QEvent* event) {
    // Enter belongs to the box, ahead of any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && IsEnterKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TEllipsesEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int minHeight = MinHeight();
    if (height() != minHeight) {
        resize(width(), minHeight);
    }
    // Also after the snap: a resize requested while the first resize is being
    // delivered at show time arrives without an event of its own.
    UpdateButton();
}

void TEllipsesEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        resize(width(), MinHeight());
        UpdateButton();
    }
}

void TEllipsesEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    UpdateButton();
}

void TEllipsesEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu only borrows the focus.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    CapitalizeFirstChar();
    UpdateButton();
}

void TEllipsesEdit::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event)) {
        // A single-line box takes no line break; Enter only selects the text, and
        // is consumed so that it never presses a default button.
        selectAll();
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (firstCharUpper_ && typed.size() == 1 && IsAsciiLower(typed.front()) &&
        TypingReplacesWholeText()) {
        QKeyEvent upper(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(),
                        QString(AsciiUpper(typed.front())), event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QLineEdit::keyPressEvent(&upper);
        event->setAccepted(upper.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace tabload
