#pragma once
// Unit frm_step2: page 2 of the wizard, the target table. Run modally; ends with
// StepNext (Next), StepBack (Back) or StepCancel (Cancel, Escape, closing).
#include <string>
#include <vector>

#include "wizard_page.h"

class QComboBox;

namespace tabload {

class TForm_Step2 : public TWizardPage {
    Q_OBJECT

public:
    explicit TForm_Step2(QWidget* parent = nullptr);

    /// Fills CB01 with the table names, nothing selected.
    void SetTableNames(const std::vector<std::string>& names);
    /// The selected table name as listed (bytes unchanged); empty when none is selected.
    std::string SelectedTable() const;

    /// First showing: client size and the initial focus.
    void FormShow() override;
    /// Next is enabled exactly while a table is selected.
    void CB01Change();

    QLabel* Label1;
    QComboBox* CB01;
    QPushButton* Button1;
    QPushButton* Button3;

protected:
    /// Escape and closing the window end the page with StepCancel.
    void reject() override;
};

}  // namespace tabload
