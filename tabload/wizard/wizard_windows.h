#pragma once
// The wizard's windows as the flow reaches them: page 1 shown, hidden and
// closed; pages 2 and 3 made afresh and run modally; the progress window.
#include "wizard_flow.h"

class QWidget;

namespace tabload {

class QtWizardWindows : public WizardWindows {
public:
    /// `page1` and `dialogs` outlive this.
    QtWizardWindows(QWidget& page1, Dialogs& dialogs) : page1_(page1), dialogs_(dialogs) {}

    void HidePage1() override;
    void ShowPage1() override;
    void ClosePage1() override;
    PageAnswer<std::string> RunTablePage(const std::vector<std::string>& tables) override;
    PageAnswer<FileChoice> RunFilePage() override;
    std::unique_ptr<ImportProgress> ShowProgress() override;

private:
    QWidget& page1_;
    Dialogs& dialogs_;
};

}  // namespace tabload
