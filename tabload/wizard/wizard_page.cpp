#include "wizard_page.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "focus_mark_button.h"

namespace tabload {
namespace {

const QColor kBandColour(100, 135, 213);
constexpr int kBandHeight = 34;

QFrame* AddBand(QWidget* page, const char* objectName, int top) {
    auto* band = new QFrame(page);
    band->setObjectName(QString::fromLatin1(objectName));
    band->setFrameShape(QFrame::NoFrame);
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, kBandColour);
    band->setPalette(palette);
    band->setGeometry(0, top, TWizardPage::kClientWidth, kBandHeight);
    return band;
}

}  // namespace

QFont PageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    return font;
}

QFont BandTitleFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")});
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

void FitLabelToText(QLabel& label) {
    // Closing up the letters by up to half a pixel each keeps the label inside
    // its box, clear of the control beside it; only a text that still does not
    // fit widens the label.
    // A label without a font of its own gets one that sets the spacing alone, so
    // everything else is still inherited.
    const QFont own = label.testAttribute(Qt::WA_SetFont) ? label.font() : QFont();
    QFont tighter = own;
    for (int tenths = 1; label.sizeHint().width() > label.width() && tenths <= 5; ++tenths) {
        tighter.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * tenths);
        label.setFont(tighter);
    }
    if (label.sizeHint().width() > label.width()) label.setFont(own);
    const QSize text = label.sizeHint();
    label.resize(std::max(label.width(), text.width()), std::max(label.height(), text.height()));
}

void CentreOnScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

void SetTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

TWizardPage::TWizardPage(const QString& stepTitle, const QString& instruction, QWidget* parent)
    : QDialog(parent) {
    // A fixed single-line border and a title bar with no system menu and no boxes.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("CSVインポートツール"));
    setFont(PageFont());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedSize(kClientWidth, kClientHeight);

    Panel2 = AddBand(this, "Panel2", 0);
    Panel1 = AddBand(this, "Panel1", kClientHeight - kBandHeight);

    Label3 = new QLabel(stepTitle, Panel2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(BandTitleFont());
    QPalette white = Label3->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label3->setPalette(white);
    Label3->setGeometry(8, 8, 45, 15);

    Label4 = new QLabel(instruction, this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(24, 60, 425, 29);
    Label4->setWordWrap(true);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QPushButton* TWizardPage::AddFooterButton(const char* objectName, const QString& text, int left, int top) {
    auto* button = new FocusMarkButton(text, Panel1);
    button->setObjectName(QString::fromLatin1(objectName));
    // Enter presses a button only while it has the focus (keyPressEvent below).
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(left, top, 75, 25);
    return button;
}

QLabel* TWizardPage::AddLabel(const char* objectName, const QString& text, QRect geometry, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (buddy) label->setBuddy(buddy);
    FitLabelToText(*label);
    return label;
}

void TWizardPage::SizeAndCentre() {
    setFixedSize(kClientWidth, kClientHeight);
    CentreOnScreen(*this);
}

void TWizardPage::FocusFirstInTabOrder(std::initializer_list<QWidget*> tabOrder) {
    for (QWidget* widget : tabOrder) {
        if (widget->isEnabled() && widget->isVisibleTo(this) && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TWizardPage::showEvent(QShowEvent* event) {
    firstShowing_.Run([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TWizardPage::EE_ButtonClick(Dialogs& dialogs, OpenFileRequest& request, QLineEdit& edit) {
    if (std::optional<std::string> chosen = dialogs.AskOpenFile(request)) {
        request.initialFileName = *chosen;
        edit.setText(FromBytes(*chosen));
    }
}

void TWizardPage::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        // Reaches here from any control; an open drop-down list took its Escape already.
        if (Button4) Button4->click();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tabload
