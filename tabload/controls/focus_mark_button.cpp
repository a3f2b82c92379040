#include "focus_mark_button.h"

#include <QPainter>
#include <QPen>

namespace tabload {

FocusMarkButton::FocusMarkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void FocusMarkButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    // One pixel on, one off, in the text colour: dark on the light face, where a
    // white mark would vanish.
    QPen pen(palette().color(QPalette::ButtonText), 1);
    pen.setCosmetic(true);
    pen.setDashPattern({1.0, 1.0});
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRect(rect().adjusted(kMarkInset, kMarkInset, -kMarkInset - 1, -kMarkInset - 1));
}

}  // namespace tabload
