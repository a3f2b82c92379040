/*
 * Takes the password from the environment, or asks for it when standard input is a terminal.
 */
#include "password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tabload {

Secret ReadPassword() {
    if (const char* fromEnvironment = std::getenv("ISC_PASSWORD")) return Secret(fromEnvironment);
    if (::isatty(STDIN_FILENO) != 1) return Secret();
    // The prompt goes to stderr, so redirected standard output does not contain it.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string password;
    std::getline(std::cin, password);
    // Without this the user's shell would stay without echo.
    if (haveTerminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed either.
    std::fputc('\n', stderr);
    return Secret(std::move(password));
}

}  // namespace tabload
