#pragma once
// The text of the updater's error report.
#include <string>
#include <string_view>

namespace patchrunner {

inline constexpr const char* kErrorCaption = "アプリケーションエラー";

/// "<kind> がモジュール <module> の <address> で発生しました。\r\n<message>[.]\r\n"; a full
/// stop is added when the message does not end with one. The address is 16 hex digits.
std::string FormatErrorText(std::string_view kind, std::string_view module, const void* address,
                            std::string_view message);

/// The line for standard error that says what the run was doing and where:
/// "patchrunner: <step>: <path>: <message>\n", with control bytes in the path shown as
/// \xNN so that it stays one line; step and path are left out when empty.
std::string FormatDiagnosis(std::string_view step, std::string_view path, std::string_view message);

/// The file name of the running program, without its folder.
std::string ModuleFileName();

}  // namespace patchrunner
