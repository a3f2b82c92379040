/*
 * Answers each request with a Qt dialog that lives on the stack and runs its own event loop in
 * exec(), so a call returns only when the user has closed the window. Bytes become QString on the
 * way in and bytes again on the way out. The main window is held by a QPointer: before it is set,
 * or after it is destroyed, the dialogs simply have no owner.
 */
#include "qt_dialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>

#include "byte_text.h"
#include "login_dialog.h"
#include "wizard_page.h"

namespace tabload {
namespace {

// Qt sizes the Size, Type and Date Modified columns for English texts; translated
// ones ("11 バイト", "CSV ドキュメント", "2026/12/15 9:41") would be cut off. They
// follow what they show.
void FitDetailColumns(QFileDialog& dialog) {
    // Found by the object name Qt gives the detail list inside its own file dialog.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;  // a desktop's own dialog lays out its own columns
    for (int column : {1, 2, 3}) view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

QStringList QtNameFilters(std::string_view filter) {
    const QStringList parts = FromBytes(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over description and pattern pairs. "CSV|*.csv|All|*.*" gives "CSV (*.csv)" and "All
    // (*)"; a last description without patterns is dropped, and an empty filter splits into one
    // part and gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Qt takes the dot literally, so a file without an extension would not be listed.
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
    // No value means cancelled, which keeps it apart from an accepted but empty password.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Credentials{ToBytes(dialog.UserName()), Secret(ToBytes(dialog.Password()))};
}

std::optional<std::string> QtDialogs::AskOpenFile(const OpenFileRequest& request) {
    QFileDialog dialog(mainWindow_.data(), FromBytes(request.title));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The descriptions name their patterns already; Qt would add them a second time.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(FromBytes(request.defaultSuffix));
    // Given a full path, selectFile also opens the dialog in that file's folder.
    if (!request.initialFileName.empty()) dialog.selectFile(FromBytes(request.initialFileName));
    FitDetailColumns(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // first() needs a list that is not empty.
    if (chosen.isEmpty()) return std::nullopt;
    return ToBytes(chosen.first());
}

}  // namespace tabload
