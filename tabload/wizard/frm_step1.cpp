#include "frm_step1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ellipses_edit.h"
#include "command_line_switches.h"

namespace tabload {

const char* const kCharsetList =
    "ASCII\r\nBIG_5\r\nCP943C\r\nCYRL\r\nDOS437\r\nDOS737\r\nDOS775\r\nDOS850\r\nDOS852\r\n"
    "DOS857\r\nDOS858\r\nDOS860\r\nDOS861\r\nDOS862\r\nDOS863\r\nDOS864\r\nDOS865\r\nDOS866\r\n"
    "DOS869\r\nEUCJ_0208\r\nGB_2312\r\nGB18030\r\nGBK\r\nISO8859_1\r\nISO8859_2\r\nISO8859_3\r\n"
    "ISO8859_4\r\nISO8859_5\r\nISO8859_6\r\nISO8859_7\r\nISO8859_8\r\nISO8859_9\r\nISO8859_13\r\n"
    "ISO8859_15\r\nKOI8R\r\nKOI8U\r\nKSC_5601\r\nNEXT\r\nNONE\r\nOCTETS\r\nSJIS_0208\r\nTIS620\r\n"
    "UNICODE_FSS\r\nUTF8\r\nWIN1250\r\nWIN1251\r\nWIN1252\r\nWIN1253\r\nWIN1254\r\nWIN1255\r\n"
    "WIN1256\r\nWIN1257\r\nWIN1258";

TForm_Step1::TForm_Step1(Dialogs& dialogs, std::vector<std::string> args, QWidget* parent)
    : TWizardPage(QStringLiteral("Step1"),
                  QStringLiteral("サーバ名とデータベース名を指定して「次へ」を押してください。"
                                 "データベースがローカルサーバ上にある場合にはサーバ名を指定する必要はありません。"),
                  parent),
      dialogs_(dialogs), args_(std::move(args)) {
    setObjectName(QStringLiteral("Form_Step1"));

    ED01 = new QLineEdit(this);
    ED01->setObjectName(QStringLiteral("ED01"));
    ED01->setGeometry(121, 114, 121, 20);

    EE01 = new TEllipsesEdit(this);
    EE01->setObjectName(QStringLiteral("EE01"));
    EE01->SetEditStyle(TEditStyle::esAlwaysEllipses);
    EE01->setGeometry(121, 140, 338, 20);

    CB01 = new QComboBox(this);
    CB01->setObjectName(QStringLiteral("CB01"));
    CB01->setEditable(true);
    // Typed text is the value; it never becomes a list entry.
    CB01->setInsertPolicy(QComboBox::NoInsert);
    CB01->setGeometry(121, 166, 138, 20);

    cbDiarect = new QComboBox(this);
    cbDiarect->setObjectName(QStringLiteral("cbDiarect"));
    cbDiarect->addItems({QStringLiteral("3"), QStringLiteral("1")});
    cbDiarect->setCurrentIndex(0);
    cbDiarect->setGeometry(121, 194, 40, 20);

    Label1 = AddLabel("Label1", QStringLiteral("サーバ名(&S):"), QRect(18, 117, 65, 12), ED01);
    Label2 = AddLabel("Label2", QStringLiteral("データベース(&D):"), QRect(18, 143, 85, 12), EE01);
    Label5 = AddLabel("Label5", QStringLiteral("文字コードセット(&C):"), QRect(17, 169, 100, 12), CB01);
    Label6 = AddLabel("Label6", QStringLiteral("SQLダイアレクト(&Q):"), QRect(18, 199, 99, 12), cbDiarect);

    Button3 = AddFooterButton("Button3", QStringLiteral("次へ &>"), 312, 6);
    Button4 = AddFooterButton("Button4", QStringLiteral("キャンセル"), 392, 6);

    SetTabOrder({ED01, EE01, Button3, Button4, CB01, cbDiarect});

    OD1.title = "データベースの指定";
    OD1.filter = "Interbase/Firebird Database(*.gdb;*.idb;*.fdb)|*.gdb;*.idb;*.fdb|すべてのファイル(*.*)|*.*";
    OD1.defaultSuffix = "fdb";

    // activated: only a choice made by the user, never the starting selection.
    connect(cbDiarect, &QComboBox::activated, this, &TForm_Step1::cbDiarectChange);
    connect(Button3, &QPushButton::clicked, this, &TForm_Step1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm_Step1::Button4Click);
    connect(EE01, &TEllipsesEdit::OnButtonClick, this, [this] { EE_ButtonClick(dialogs_, OD1, *EE01); });
}

void TForm_Step1::FormShow() {
    SizeAndCentre();
    CB01->clear();
    CB01->addItems(QString::fromLatin1(kCharsetList).split(QStringLiteral("\r\n")));
    CB01->setCurrentIndex(CB01->findText(QStringLiteral("NONE")));
    ApplyPresets();
    FocusFirstInTabOrder({ED01, EE01, Button3, Button4, CB01, cbDiarect});
}

void TForm_Step1::ApplyPresets() {
    const CmdLinePresets presets = ReadCmdLinePresets(args_);
    if (presets.server) ED01->setText(FromBytes(*presets.server));
    if (presets.database) EE01->setText(FromBytes(*presets.database));
    if (presets.charset) {
        std::vector<std::string> entries;
        for (int i = 0; i < CB01->count(); ++i) entries.push_back(ToBytes(CB01->itemText(i)));
        CB01->setCurrentIndex(SelectCharsetIndex(entries, *presets.charset));
    }
}

void TForm_Step1::cbDiarectChange(int index) {
    if (index == 0) emit SQLDialectChosen(3);
    if (index == 1) emit SQLDialectChosen(1);
}

void TForm_Step1::Button3Click() {
    emit ConnectRequested({ToBytes(ED01->text()), ToBytes(EE01->text()), ToBytes(CB01->currentText())});
}

void TForm_Step1::Button4Click() { close(); }

void TForm_Step1::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}

void TForm_Step1::reject() { close(); }

void TForm_Step1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) emit RegionalSettingsChanged();
    TWizardPage::changeEvent(event);
}

}  // namespace tabload
