#pragma once
// The login prompt shown while connecting: user name and password for one
// database, asked afresh at each connection.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tabload {

class TLoginDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 272;
    static constexpr int kClientHeight = 136;
    /// The most the two boxes take.
    static constexpr int kMaxLength = 31;

    /// The focus starts in the user box when `userName` is empty, else in the password box.
    TLoginDialog(const QString& databaseName, const QString& userName, QWidget* parent = nullptr);

    QString UserName() const;
    QString Password() const;

    QFrame* Panel;
    QLabel* DatabaseLabel;
    /// The database name, cut off short of the panel's right edge when too long.
    QLabel* DatabaseName;
    QLabel* UserNameLabel;
    QLineEdit* UserNameEdit;
    QLabel* PasswordLabel;
    QLineEdit* PasswordEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace tabload
