/*
 * Lays out the login prompt at fixed pixel positions and hands back what was typed. The
 * constructor builds and wires all the widgets; the caller runs the dialog modally and, once it is
 * accepted, reads UserName() and Password() while the dialog object still exists. OK accepts
 * whatever the boxes hold, empty ones included.
 */
#include "login_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "wizard_page.h"

namespace tabload {
namespace {

// 8 + 256 = 264 leaves 8 of the 272 client pixels free on the right, the same margin as on the
// left.
constexpr int kPanelLeft = 8;
constexpr int kPanelWidth = 256;
// The name stops this far short of the panel's inner right edge.
constexpr int kNameMargin = 6;

}  // namespace

TLoginDialog::TLoginDialog(const QString& databaseName, const QString& userName, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("データベースへのログイン"));
    setFont(PageFont());
    setFixedSize(kClientWidth, kClientHeight);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setGeometry(kPanelLeft, 8, kPanelWidth, 88);

    DatabaseLabel = new QLabel(QStringLiteral("データベース :"), Panel);
    DatabaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
    DatabaseLabel->setGeometry(8, 10, 68, 14);
    FitLabelToText(*DatabaseLabel);

    // A plain label clips what does not fit its width: no ellipsis, no wrap.
    DatabaseName = new QLabel(databaseName, Panel);
    DatabaseName->setObjectName(QStringLiteral("DatabaseName"));
    // Under QLabel's default format a name that looks like markup would be rendered as rich text.
    DatabaseName->setTextFormat(Qt::PlainText);
    // Taken after the label is fitted, so the name follows its final edge. right() is left + width
    // - 1: a label 68 wide at 8 gives 75, so the name starts at 80 and gets 256 - 2 - 6 - 80 = 168
    // pixels.
    const int nameLeft = DatabaseLabel->geometry().right() + 5;
    DatabaseName->setGeometry(nameLeft, 10, kPanelWidth - 2 - kNameMargin - nameLeft, 14);

    UserNameEdit = new QLineEdit(userName, Panel);
    UserNameEdit->setObjectName(QStringLiteral("UserNameEdit"));
    // Also cuts a preset user name that is longer than the limit.
    UserNameEdit->setMaxLength(kMaxLength);
    UserNameEdit->setGeometry(96, 34, 148, 20);
    UserNameLabel = new QLabel(QStringLiteral("ユーザー名(&U):"), Panel);
    UserNameLabel->setObjectName(QStringLiteral("UserNameLabel"));
    UserNameLabel->setGeometry(8, 37, 86, 14);
    // Set before the label is fitted: until it has a buddy, QLabel shows the & as a character
    // instead of making it the Alt+U shortcut.
    UserNameLabel->setBuddy(UserNameEdit);
    FitLabelToText(*UserNameLabel);

    PasswordEdit = new QLineEdit(Panel);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setMaxLength(kMaxLength);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setGeometry(96, 60, 148, 20);
    PasswordLabel = new QLabel(QStringLiteral("パスワード(&P):"), Panel);
    PasswordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    PasswordLabel->setGeometry(8, 63, 86, 14);
    PasswordLabel->setBuddy(PasswordEdit);
    FitLabelToText(*PasswordLabel);
    // Qt's password echo is a dot; the prompt shows "*".
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    OKButton = new QPushButton(QStringLiteral("OK(&O)"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Enter in either box presses this button.
    OKButton->setDefault(true);
    OKButton->setGeometry(108, 104, 75, 25);
    CancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(189, 104, 75, 25);

    SetTabOrder({UserNameEdit, PasswordEdit, OKButton, CancelButton});
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // Escape and closing the window reject as well.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    (userName.isEmpty() ? UserNameEdit : PasswordEdit)->setFocus(Qt::OtherFocusReason);
}

void TLoginDialog::showEvent(QShowEvent* event) {
    // Qt sends this event just before the window appears, so the prompt does not jump after it is
    // drawn.
    CentreOnScreen(*this);
    QDialog::showEvent(event);
}

QString TLoginDialog::UserName() const { return UserNameEdit->text(); }

// text() gives the real characters; the echo mode changes only what is displayed.
QString TLoginDialog::Password() const { return PasswordEdit->text(); }

}  // namespace tabload
