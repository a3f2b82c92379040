#pragma once
// The system's text for an error code, in the system's ANSI code page, as the
// Linux side gives strerror's.
#include <windows.h>

#include <string>

namespace tabload {

/// FormatMessageA's text for `error` (a Win32 error code or an HRESULT) without
/// its line end; "system error N" when the system has none.
std::string SystemText(DWORD error);

}  // namespace tabload
