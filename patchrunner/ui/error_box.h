#pragma once
// The updater's only window: the error box of a failed run.
#include <string>

#include "environment.h"

class QString;

namespace patchrunner {

/// True when a platform that can show a window to a user is configured: DISPLAY or
/// WAYLAND_DISPLAY, or QT_QPA_PLATFORM naming one. "offscreen" and "minimal" show
/// nothing to anyone, so a box there would wait for ever.
bool DisplayAvailable(const EnvironmentLookup& environment = ProcessEnvironment);

/// The modal box: caption "アプリケーションエラー", error icon, one OK button; returns when
/// it is closed. A QApplication must exist.
void ShowErrorBox(const QString& text);

/// Writes the text and then the diagnosis to standard error, then, with a display, shows
/// the text alone in the box, from a child process with a QApplication of its own; returns
/// when the box is closed. A display that cannot be used (a Qt fatal error) or has not
/// answered within a few seconds leaves the report on standard error alone. To be called
/// without a QApplication and with one thread only.
void ReportFailure(const std::string& text, const std::string& diagnosis, int& argc, char** argv);

}  // namespace patchrunner
