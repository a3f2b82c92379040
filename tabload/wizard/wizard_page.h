#pragma once
// What the three wizard pages share: the fixed 472 x 286 white window with its
// two blue bands, the page fonts, and the keyboard (Escape presses the cancel
// button, Enter presses only a focused button, there is no default button).
#include <QDialog>
#include <QFont>
#include <QString>

#include <initializer_list>

#include "byte_text.h"
#include "dialogs.h"
#include "first_showing.h"
#include "step_result.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tabload {

/// "ＭＳ Ｐゴシック", 12 px, falling back to IPA P Gothic where the MS font is missing.
QFont PageFont();
/// "ＭＳ ゴシック", 15 px, bold, falling back to IPA Gothic (the "StepN" title).
QFont BandTitleFont();

/// Fits a one-line label's text into its box. The layout was made for the MS
/// font; the fallback runs a few pixels wider, so its letters are closed up
/// slightly, and its accelerator underline sits lower, so the box grows
/// downwards. A text that cannot be fitted widens the box. The top left corner
/// stays.
void FitLabelToText(QLabel& label);

/// Moves a top-level window so that it is centred on its screen.
void CentreOnScreen(QWidget& window);

/// Sets the keyboard order of `widgets` (Tab visits them in this order and wraps).
void SetTabOrder(std::initializer_list<QWidget*> widgets);

/// The frame of one page. Subclasses add their controls and set Button4.
class TWizardPage : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 472;
    static constexpr int kClientHeight = 286;

    QFrame* Panel1;  ///< footer band, holds the buttons
    QFrame* Panel2;  ///< header band
    QLabel* Label3;  ///< "StepN"
    QLabel* Label4;  ///< the instruction
    /// The page's cancel button, pressed by Escape. Set by the subclass.
    QPushButton* Button4 = nullptr;

    /// The page's show handler: runs at its first showing only, so later
    /// showings (after Back) keep what the user entered.
    virtual void FormShow() = 0;

protected:
    /// `stepTitle` is shown in the header band ("Step1" ...), `instruction` in Label4.
    TWizardPage(const QString& stepTitle, const QString& instruction, QWidget* parent = nullptr);

    /// A footer button: no default, no auto-default, the page's font.
    QPushButton* AddFooterButton(const char* objectName, const QString& text, int left, int top);
    /// A transparent one-line label; with a buddy its "&" accelerator focuses the buddy.
    QLabel* AddLabel(const char* objectName, const QString& text, QRect geometry, QWidget* buddy = nullptr);

    /// The show handler's common part: client size, centred on the screen.
    void SizeAndCentre();
    /// Focuses the first of `tabOrder` that is enabled, visible and a tab stop.
    void FocusFirstInTabOrder(std::initializer_list<QWidget*> tabOrder);

    /// The ellipsis button of a file box: asks for a file with `request` and puts
    /// the choice in `edit`; the choice is the dialog's initial file next time.
    void EE_ButtonClick(Dialogs& dialogs, OpenFileRequest& request, QLineEdit& edit);

    void showEvent(QShowEvent* event) override;
    /// Escape presses Button4; Enter presses the focused button, if any, and nothing else.
    void keyPressEvent(QKeyEvent* event) override;

private:
    FirstShowing firstShowing_;
};

}  // namespace tabload
