#include "terminal_width.h"

#include <windows.h>

#include <io.h>

namespace tabload {

namespace {

HANDLE ConsoleOf(std::FILE* stream) noexcept {
    const int fd = ::_fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

int TerminalColumns(std::FILE* stream) noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(ConsoleOf(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool IsTerminal(std::FILE* stream) noexcept {
    // _isatty also says yes for NUL and COM ports: only a console counts. The
    // progress line moves the cursor with the terminal's sequences, which a
    // console follows once asked to.
    const HANDLE console = ConsoleOf(stream);
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tabload
