#include "frm_step2.h"

#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace tabload {
namespace {

// The listed name's bytes, kept beside the shown text so that a name in another
// code page reaches the import unchanged.
constexpr int kNameBytesRole = Qt::UserRole;

}  // namespace

TForm_Step2::TForm_Step2(QWidget* parent)
    : TWizardPage(QStringLiteral("Step2"),
                  QStringLiteral("インポート先のテーブルを指定して「次へ」を押してください。"), parent) {
    setObjectName(QStringLiteral("Form_Step2"));

    CB01 = new QComboBox(this);
    CB01->setObjectName(QStringLiteral("CB01"));
    CB01->setGeometry(160, 132, 237, 20);
    Label1 = AddLabel("Label1", QStringLiteral("インポート先(&I):"), QRect(78, 135, 76, 12), CB01);

    Button1 = AddFooterButton("Button1", QStringLiteral("&< 戻る"), 232, 5);
    Button3 = AddFooterButton("Button3", QStringLiteral("次へ &>"), 312, 6);
    Button4 = AddFooterButton("Button4", QStringLiteral("キャンセル"), 392, 6);
    Button3->setEnabled(false);
    SetTabOrder({Button3, Button4, Button1, CB01});

    connect(CB01, &QComboBox::currentIndexChanged, this, &TForm_Step2::CB01Change);
    connect(Button1, &QPushButton::clicked, this, [this] { done(StepBack); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(StepNext); });
    connect(Button4, &QPushButton::clicked, this, [this] { done(StepCancel); });
}

void TForm_Step2::SetTableNames(const std::vector<std::string>& names) {
    setUpdatesEnabled(false);
    CB01->clear();
    for (const std::string& name : names) {
        CB01->addItem(FromBytes(name), QByteArray::fromStdString(name));
    }
    // A Qt list selects its first entry when filled; the user has not picked one yet.
    CB01->setCurrentIndex(-1);
    setUpdatesEnabled(true);
}

std::string TForm_Step2::SelectedTable() const {
    const int index = CB01->currentIndex();
    if (index < 0) return {};
    return CB01->itemData(index, kNameBytesRole).toByteArray().toStdString();
}

void TForm_Step2::FormShow() {
    SizeAndCentre();
    FocusFirstInTabOrder({Button3, Button4, Button1, CB01});
}

void TForm_Step2::CB01Change() { Button3->setEnabled(CB01->currentIndex() >= 0); }

void TForm_Step2::reject() { done(StepCancel); }

}  // namespace tabload
