#include "qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "byte_text.h"
#include "login_dialog.h"
#include "wizard_page.h"

namespace tabload {

QStringList QtNameFilters(std::string_view filter) {
    const QStringList parts = FromBytes(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

void QtDialogs::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                            MessageOwner owner) {
    QWidget* parent = owner == MessageOwner::MainWindow ? mainWindow_.data() : nullptr;
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    FromBytes(caption), FromBytes(text), QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<Credentials> QtDialogs::AskLogin(std::string_view databaseName, std::string_view userName) {
    TLoginDialog dialog(FromBytes(databaseName), FromBytes(userName), mainWindow_.data());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Credentials{ToBytes(dialog.UserName()), Secret(ToBytes(dialog.Password()))};
}

std::optional<std::string> QtDialogs::AskOpenFile(const OpenFileRequest& request) {
    QFileDialog dialog(mainWindow_.data(), FromBytes(request.title));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(FromBytes(request.defaultSuffix));
    if (!request.initialFileName.empty()) dialog.selectFile(FromBytes(request.initialFileName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return ToBytes(chosen.first());
}

}  // namespace tabload
