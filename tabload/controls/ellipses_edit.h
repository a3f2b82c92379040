#pragma once
// Unit EllipsEd: a single-line edit box with a three-dot button at its right
// end; clicking the button raises OnButtonClick (the pages open a file dialog).
#include <QAbstractButton>
#include <QLineEdit>

namespace tabload {

/// When the box shows its button.
enum class TEditStyle {
    esNormal,          ///< never: a plain single-line edit box
    esEllipses,        ///< while the box has the input focus
    esAlwaysEllipses,  ///< always
};

/// The three-dot button of TEllipsesEdit. Reached by the mouse only: it never
/// takes the focus. Drawn flat with a shadow frame while the left button is held
/// after a press on it, raised with a white inner highlight otherwise.
class TEllipsesButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TEllipsesButton(QWidget* parent = nullptr);

    /// True from a left press on the button until the release, wherever the
    /// pointer is in between.
    bool Pressed() const { return pressed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TEllipsesEdit;
    /// Stores the state and repaints at once, so the face is right before any
    /// handler runs.
    void SetPressed(bool pressed);

    bool pressed_ = false;
};

/// The edit box. Its height snaps to MinHeight() whenever it is resized; the
/// text never runs under the button; Enter selects the whole text and does
/// nothing else (it never reaches a dialog's default button); Escape passes on.
/// Background white. The button is a child owned by the box. UI thread only.
class TEllipsesEdit : public QLineEdit {
    Q_OBJECT

public:
    /// Starts with TEditStyle::esEllipses and FirstCharUpper off.
    explicit TEllipsesEdit(QWidget* parent = nullptr);

    TEditStyle EditStyle() const { return editStyle_; }
    void SetEditStyle(TEditStyle style);

    /// When set, a letter a-z typed into an empty box or over the whole text
    /// becomes upper case, and leaving the box (or setting the flag) turns a
    /// leading a-z into upper case.
    bool FirstCharUpper() const { return firstCharUpper_; }
    void SetFirstCharUpper(bool on);

    /// The height the box keeps: with a frame, f + min(s, f) / 4 + 5, where f is
    /// the em height in pixels of the box's font and s that of the application
    /// font (20 for the pages' 12-pixel font); without a frame, f.
    int MinHeight() const;

    TEllipsesButton* Button() const { return button_; }

    /// QLineEdit::setFrame, then the height and the button follow the new border.
    /// (QLineEdit announces no frame change, so call it on the box, not through a
    /// QLineEdit pointer.)
    void setFrame(bool frame);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The button was clicked; it is already drawn released when this is raised.
    void OnButtonClick(tabload::TEllipsesEdit* sender);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool ButtonVisible() const;
    /// Places the button by the border kind and keeps the text out from under it.
    void UpdateButton();
    void ButtonClick();
    void CapitalizeFirstChar();
    bool TypingReplacesWholeText() const;

    TEllipsesButton* button_;
    TEditStyle editStyle_ = TEditStyle::esEllipses;
    bool firstCharUpper_ = false;
};

}  // namespace tabload
