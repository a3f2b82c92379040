#pragma once
// The system's words for an error code, as strerror gives them on Linux.
#include <windows.h>

#include <string>

namespace tabload::windows {

/// FormatMessageA's text for `error` (a Win32 error code or an HRESULT) in the ANSI
/// code page, without its line end and full stop; "error N" when the system has none.
std::string SystemText(DWORD error);

}  // namespace tabload::windows
