#include "wizard_windows.h"

#include <QWidget>

#include "frm_progress.h"
#include "frm_step2.h"
#include "frm_step3.h"

namespace tabload {

void QtWizardWindows::HidePage1() { page1_.hide(); }

void QtWizardWindows::ShowPage1() { page1_.show(); }

void QtWizardWindows::ClosePage1() { page1_.close(); }

PageAnswer<std::string> QtWizardWindows::RunTablePage(const std::vector<std::string>& tables) {
    const auto page = std::make_unique<TForm_Step2>();
    page->SetTableNames(tables);
    const int result = page->exec();
    return {result, page->SelectedTable()};
}

PageAnswer<FileChoice> QtWizardWindows::RunFilePage() {
    const auto page = std::make_unique<TForm_Step3>(dialogs_);
    const int result = page->exec();
    return {result, page->Choice()};
}

std::unique_ptr<ImportProgress> QtWizardWindows::ShowProgress() {
    auto progress = std::make_unique<TPB_Form>();
    progress->show();
    return progress;
}

}  // namespace tabload
