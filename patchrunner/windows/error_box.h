#pragma once
// The updater's only window on Windows: the error box of a failed run.
#include <string>

namespace patchrunner::windows {

/// Set to a non-empty value, this variable turns the box into standard error output, so
/// that tests and scripted runs are never left waiting for a click.
inline constexpr const wchar_t* kErrorToStderrVariable = L"PATCHRUNNER_ERROR_TO_STDERR";

/// Shows `text` (UTF-8) with MessageBoxW: no owner window, caption "アプリケーションエラー",
/// MB_TASKMODAL, MB_ICONERROR and one OK button; returns when it is closed. With the
/// variable set, writes the text to standard error as UTF-8 instead.
void ShowErrorBox(const std::string& text);

/// A failed run's report: the diagnosis line on standard error, then the text in the box;
/// with the variable set, the text and then the diagnosis on standard error.
void ReportFailure(const std::string& text, const std::string& diagnosis);

}  // namespace patchrunner::windows
