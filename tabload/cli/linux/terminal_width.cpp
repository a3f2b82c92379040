#include "terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tabload {

int TerminalColumns(std::FILE* stream) noexcept {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool IsTerminal(std::FILE* stream) noexcept { return ::isatty(::fileno(stream)) == 1; }

}  // namespace tabload
