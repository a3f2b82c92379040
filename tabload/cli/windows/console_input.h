#pragma once
// The console's input mode while the password is asked with echo off: kept here
// so that a stop, which may end the program from the control handler's thread
// before the prompt returns, gives the console its echo back first.
#include <windows.h>

namespace tabload::windows {

/// Notes the mode to restore on `input` while echo is off; a null handle clears it.
void KeepConsoleInputMode(HANDLE input, DWORD mode) noexcept;
/// Puts the noted mode back, if any; from any thread.
void RestoreConsoleInputMode() noexcept;

}  // namespace tabload::windows
