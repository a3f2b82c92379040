#pragma once
// UTF-16 paths of the Windows calls and UTF-8 texts of the failure messages.
#include <string>
#include <string_view>

namespace patchrunner::windows {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

/// The system's own text for a Windows error code, without the trailing line break.
std::string SystemText(unsigned long error);

}  // namespace patchrunner::windows
