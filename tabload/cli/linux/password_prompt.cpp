#include "password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace tabload {

namespace {

constexpr std::string_view kVariable = "ISC_PASSWORD";

// The first value, as getenv gives it; every entry of the name is overwritten,
// since the block the process started with is what /proc/PID/environ shows.
std::optional<Secret> TakeFromEnvironment() {
    std::optional<Secret> password;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(kVariable) || text.size() == kVariable.size() || text[kVariable.size()] != '=')
            continue;
        char* value = *entry + kVariable.size() + 1;
        if (!password) password = Secret::CopyOf(value);
        WipeBytes(value, std::strlen(value));
    }
    if (password) ::unsetenv(std::string(kVariable).c_str());
    return password;
}

// Echo off for its lifetime, back on however the prompt ends.
class SilentTerminal {
public:
    explicit SilentTerminal(int fd) : fd_(fd), silenced_(::tcgetattr(fd, &saved_) == 0) {
        if (!silenced_) return;
        termios silent = saved_;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd_, TCSAFLUSH, &silent);
    }
    ~SilentTerminal() {
        if (silenced_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

private:
    int fd_;
    termios saved_{};
    bool silenced_;
};

// One line, read from the descriptor a byte at a time into a buffer that is wiped:
// a stream would leave copies in its own buffer and in every string it outgrew.
// A line longer than a connection can carry is cut one byte beyond it, so that
// connecting refuses it as too long. A signal (no SA_RESTART) ends the line.
Secret ReadLine(int fd) {
    std::array<char, 256> buffer{};
    std::size_t length = 0;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        if (length < buffer.size()) buffer[length++] = c;
    }
    Secret line = Secret::CopyOf(std::string_view(buffer.data(), length));
    WipeBytes(buffer.data(), buffer.size());
    WipeBytes(&c, 1);
    return line;
}

}  // namespace

Secret ReadPassword() {
    if (std::optional<Secret> fromEnvironment = TakeFromEnvironment()) return std::move(*fromEnvironment);
    if (::isatty(STDIN_FILENO) != 1) return Secret();
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    Secret password;
    {
        const SilentTerminal silent(STDIN_FILENO);
        password = ReadLine(STDIN_FILENO);
    }
    std::fputc('\n', stderr);
    return password;
}

}  // namespace tabload
