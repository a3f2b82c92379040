/*
 * Builds the page that names the CSV file and reports how the user left it. A change of EE01's
 * text, typed or set by code, arrives at EE01Change, which decides whether Button3 can be pressed.
 * The three buttons and reject() end the modal run through done() with a step code, and the caller
 * can then read Choice(), since the widgets outlive the closing.
 */
#include "frm_step3.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "ellipses_edit.h"
#include "existing_file.h"

namespace tabload {

TForm_Step3::TForm_Step3(Dialogs& dialogs, QWidget* parent)
    : TWizardPage(QStringLiteral("Step3"),
                  QStringLiteral("CSVファイルを指定してください。「完了」を押すとCSVファイルからインポートを行います。"),
                  parent),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form_Step3"));

    EE01 = new TEllipsesEdit(this);
    EE01->setObjectName(QStringLiteral("EE01"));
    EE01->SetEditStyle(TEditStyle::esAlwaysEllipses);
    EE01->setGeometry(104, 140, 353, 20);
    Label2 = AddLabel("Label2", QStringLiteral("CSVファイル(&C):"), QRect(16, 143, 82, 12), EE01);

    CHB1 = new QCheckBox(QStringLiteral("一行目はヘッダ(&H)"), this);
    CHB1->setObjectName(QStringLiteral("CHB1"));
    CHB1->setGeometry(104, 166, 349, 17);
    CHB1->setChecked(true);
    CHB2 = new QCheckBox(QStringLiteral("データを追記する(&A)"), this);
    CHB2->setObjectName(QStringLiteral("CHB2"));
    CHB2->setGeometry(104, 189, 349, 17);
    CHB2->setChecked(true);

    Button1 = AddFooterButton("Button1", QStringLiteral("&< 戻る"), 232, 5);
    Button3 = AddFooterButton("Button3", QStringLiteral("完了"), 312, 6);
    Button4 = AddFooterButton("Button4", QStringLiteral("キャンセル"), 392, 6);
    // A new page has had no textChanged yet, so the starting state is set by hand.
    Button3->setEnabled(false);
    SetTabOrder({Button3, Button4, Button1, EE01, CHB1, CHB2});

    OD1.title = "CSVファイルの指定";
    OD1.filter = "CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*";
    OD1.defaultSuffix = "csv";

    connect(EE01, &QLineEdit::textChanged, this, &TForm_Step3::EE01Change);
    connect(EE01, &TEllipsesEdit::OnButtonClick, this, [this] { EE_ButtonClick(dialogs_, OD1, *EE01); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(StepBack); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(StepNext); });
    connect(Button4, &QPushButton::clicked, this, [this] { done(StepCancel); });
}

void TForm_Step3::FormShow() {
    SizeAndCentre();
    // Repeats the list given to SetTabOrder in the constructor; change both together.
    FocusFirstInTabOrder({Button3, Button4, Button1, EE01, CHB1, CHB2});
}

void TForm_Step3::EE01Change() { Button3->setEnabled(NamesExistingFile(ToBytes(EE01->text()))); }

void TForm_Step3::reject() { done(StepCancel); }

// The braces fill FileChoice by position. Both flags are bool, so swapping them would still
// compile and exchange header and append.
FileChoice TForm_Step3::Choice() const { return {ToBytes(EE01->text()), CHB1->isChecked(), CHB2->isChecked()}; }

}  // namespace tabload
