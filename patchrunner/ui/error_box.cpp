#include "error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "error_text.h"

namespace patchrunner {
namespace {

// Qt ends the process with an abort when the display it was pointed at cannot be opened
// (no server behind DISPLAY, a closed session). The report is on standard error already,
// so the run ends as every failed run does; Qt's own complaints stay out of the report.
void EndAsAFailedRunWhenTheDisplayFails(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) std::_Exit(EXIT_FAILURE);
}

}  // namespace

bool DisplayAvailable(const EnvironmentLookup& environment) {
    if (auto platform = environment("QT_QPA_PLATFORM"))
        return !platform->starts_with("offscreen") && !platform->starts_with("minimal");
    return environment("DISPLAY").has_value() || environment("WAYLAND_DISPLAY").has_value();
}

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kErrorCaption), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ReportFailure(const std::string& text, const std::string& diagnosis, int& argc, char** argv) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fwrite(diagnosis.data(), 1, diagnosis.size(), stderr);
    std::fflush(stderr);
    if (!DisplayAvailable()) return;

    std::unique_ptr<QApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        const QtMessageHandler previous = qInstallMessageHandler(EndAsAFailedRunWhenTheDisplayFails);
        application = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previous);
    }
    ShowErrorBox(QString::fromStdString(text));
}

}  // namespace patchrunner
