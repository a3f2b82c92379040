#include "error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "display_child.h"
#include "error_text.h"

namespace patchrunner {
namespace {

// Long enough for a display behind a slow ssh tunnel to answer Qt's first round trips;
// the report is on standard error already, so a box given up on loses nothing.
constexpr std::chrono::seconds kDisplayAnswerBound{5};

// Qt ends the process with an abort on a fatal error, and a display that cannot be used
// raises one wherever Qt finds out: no server behind DISPLAY when it connects, no screen
// (linuxfb without a framebuffer) when the box's window is made. The box's process then
// ends quietly, the run as every failed run does, and Qt's complaints stay out of the report.
void EndQuietlyOnFatalError(QtMsgType type, const QMessageLogContext&, const QString&) {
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

    // A display that accepts the connection and never answers (a frozen X server, a
    // stalled tunnel) would hold Qt for ever; in a child it can be given up on.
    RunInDisplayChild(
        [&](const std::function<void()>& displayAnswered) {
            qInstallMessageHandler(EndQuietlyOnFatalError);
            QApplication application(argc, argv);
            // Runs in the box's own loop, so Qt's round trips to the display are behind it.
            QTimer::singleShot(0, &application, displayAnswered);
            ShowErrorBox(QString::fromStdString(text));
        },
        kDisplayAnswerBound);
}

}  // namespace patchrunner
