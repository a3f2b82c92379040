#pragma once
// Unit frm_step1: page 1 of the wizard (server, database, character set, SQL
// dialect), the program's main window. Its Next handler is the wizard driver:
// it connects, runs pages 2 and 3 modally while page 1 is hidden, and starts
// the one import of this run.
#include <string>
#include <vector>

#include "dialogs.h"
#include "import_run.h"
#include "regional_settings.h"
#include "wizard_page.h"

class QComboBox;
class QLineEdit;

namespace tabload {

class TDM1;
class TEllipsesEdit;

/// The 53 client character sets, one text with the entries separated by CR LF.
extern const char* const kCharsetList;

class TForm_Step1 : public TWizardPage {
    Q_OBJECT

public:
    /// `args` are the program's arguments as it received them (args[0] is the
    /// program); their switches preset the page at its first showing.
    /// `dm` and `dialogs` outlive the page.
    TForm_Step1(TDM1& dm, Dialogs& dialogs, std::vector<std::string> args, RegionalSettings settings,
                QWidget* parent = nullptr);

    /// First showing only: client size, the character-set list with "NONE"
    /// selected, the command-line presets, the initial focus.
    void FormShow();
    /// The user picked an entry of cbDiarect: "3" sets dialect 3, "1" dialect 1.
    void cbDiarectChange(int index);
    /// Next: the wizard driver.
    void Button3Click();
    /// Cancel (and Escape): closes the page, which ends the program.
    void Button4Click();
    /// The ellipsis button of EE01: picks the database file.
    void EE_ButtonClick();

    QLabel* Label1;
    QLineEdit* ED01;
    QLabel* Label2;
    TEllipsesEdit* EE01;
    QLabel* Label5;
    QComboBox* CB01;
    QLabel* Label6;
    QComboBox* cbDiarect;
    QPushButton* Button3;
    /// The database file dialog; its initial file is the file chosen last.
    OpenFileRequest OD1;

signals:
    /// The page was closed: the program is to end once the running handler returns.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    struct TableChoice {
        int result;
        std::string table;
    };
    struct FileChoice {
        int result;
        ImportRequest request;
    };

    /// Steps 4 to 6 of the driver, while page 1 is hidden.
    void WalkSteps();
    TableChoice RunTableStep();
    FileChoice RunFileStep();
    void RunImport(const ImportRequest& request);
    void ApplyPresets();

    TDM1& dm_;
    Dialogs& dialogs_;
    std::vector<std::string> args_;
    RegionalSettings settings_;
    bool showHandlerBound_ = true;
};

}  // namespace tabload
