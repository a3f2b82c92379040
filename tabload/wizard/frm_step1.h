#pragma once
// Unit frm_step1: page 1 of the wizard (server, database, character set, SQL
// dialect), the program's main window. It says what the user asked for; the
// wizard's flow, wired to it at start-up, connects, runs pages 2 and 3 and the
// import.
#include <string>
#include <vector>

#include "dialogs.h"
#include "database_location.h"
#include "wizard_page.h"

class QComboBox;
class QLineEdit;

namespace tabload {

class TEllipsesEdit;

/// The 53 client character sets, one text with the entries separated by CR LF.
extern const char* const kCharsetList;

class TForm_Step1 : public TWizardPage {
    Q_OBJECT

public:
    /// `args` are the program's arguments as it received them (args[0] is the
    /// program); their switches preset the page at its first showing.
    /// `dialogs` outlives the page.
    TForm_Step1(Dialogs& dialogs, std::vector<std::string> args, QWidget* parent = nullptr);

    /// First showing only: client size, the character-set list with "NONE"
    /// selected, the command-line presets, the initial focus.
    void FormShow() override;
    /// The user picked an entry of cbDiarect: "3" asks for dialect 3, "1" for dialect 1.
    void cbDiarectChange(int index);
    /// Next: asks to connect with the page's settings.
    void Button3Click();
    /// Cancel (and Escape): closes the page, which ends the program.
    void Button4Click();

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
    /// Next was pressed; the handler runs the rest of the wizard before it returns.
    void ConnectRequested(const tabload::ConnectionSettings& settings);
    /// The user chose an SQL dialect (3 or 1).
    void SQLDialectChosen(int dialect);
    /// The system's regional settings changed while the page was up.
    void RegionalSettingsChanged();
    /// The page was closed: the program is to end once the running handler returns.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    void ApplyPresets();

    Dialogs& dialogs_;
    std::vector<std::string> args_;
};

}  // namespace tabload
