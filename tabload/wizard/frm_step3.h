#pragma once
// Unit frm_step3: page 3 of the wizard, the CSV file and the two options. Run
// modally; ends with StepNext (Finish), StepBack (Back) or StepCancel.
#include "dialogs.h"
#include "wizard_flow.h"
#include "wizard_page.h"

class QCheckBox;

namespace tabload {

class TEllipsesEdit;

class TForm_Step3 : public TWizardPage {
    Q_OBJECT

public:
    /// `dialogs` answers the file dialog and outlives the page.
    explicit TForm_Step3(Dialogs& dialogs, QWidget* parent = nullptr);

    /// First showing: client size and the initial focus.
    void FormShow() override;
    /// Finish is enabled exactly while EE01's text names an existing file (not a folder).
    void EE01Change();
    /// What the page hands back: EE01's text, CHB1 and CHB2.
    FileChoice Choice() const;

    QLabel* Label2;
    TEllipsesEdit* EE01;
    QCheckBox* CHB1;  ///< the first line is a header
    QCheckBox* CHB2;  ///< append (unchecked: the table is emptied first)
    QPushButton* Button1;
    QPushButton* Button3;
    /// The CSV file dialog; its initial file is the file chosen last on this page.
    OpenFileRequest OD1;

protected:
    /// Escape and closing the window end the page with StepCancel.
    void reject() override;

private:
    Dialogs& dialogs_;
};

}  // namespace tabload
