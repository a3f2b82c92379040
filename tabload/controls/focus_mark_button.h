#pragma once
// A push button that shows its keyboard focus with a dotted rectangle inside its
// face. The style's own cue, a change of outline colour after a Tab, cannot be
// told apart on the pages' blue band, and it is not drawn at all for focus given
// without a key (the cancel button that pages 2 and 3 open with).
#include <QPushButton>

namespace tabload {

class FocusMarkButton : public QPushButton {
    Q_OBJECT

public:
    /// Distance in pixels from the button's edge to the dotted rectangle.
    static constexpr int kMarkInset = 3;

    explicit FocusMarkButton(const QString& text, QWidget* parent = nullptr);

protected:
    /// The style draws the button; the mark goes on top while the button has the focus.
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tabload
