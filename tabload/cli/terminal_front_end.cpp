#include "terminal_front_end.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "errors.h"

namespace tabload {

namespace {

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(Credentials credentials, std::optional<std::string> rejectsPath, std::FILE* err)
    : credentials_(std::move(credentials)), rejectsPath_(std::move(rejectsPath)), err_(err),
      drawBar_(::isatty(::fileno(err)) == 1) {}

void TerminalFrontEnd::ClearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", err_);
    barShown_ = false;
}

void TerminalFrontEnd::ShowMessage(std::string_view text, std::string_view, MessageIcon, MessageOwner) {
    ClearBar();
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

std::optional<Credentials> TerminalFrontEnd::AskLogin(std::string_view, std::string_view) {
    return credentials_;
}

std::optional<std::string> TerminalFrontEnd::AskOpenFile(const OpenFileRequest&) { return std::nullopt; }

void TerminalFrontEnd::SetPositionImmediate(int percent) {
    if (!drawBar_ || percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(err_, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
                 percent);
    std::fflush(err_);
    barShown_ = true;
}

void TerminalFrontEnd::PrintCause(std::string_view cause) {
    std::size_t begin = 0;
    while (begin <= cause.size()) {
        const std::size_t end = std::min(cause.find('\n', begin), cause.size());
        std::fputs("  ", err_);
        for (std::size_t i = begin; i < end; ++i) {
            // A field's bytes must not drive the terminal.
            const unsigned char c = static_cast<unsigned char>(cause[i]);
            std::fputc(drawBar_ && (c < 0x20 || c == 0x7f) ? '?' : c, err_);
        }
        std::fputc('\n', err_);
        begin = end + 1;
    }
    std::fflush(err_);
}

void TerminalFrontEnd::HeaderRead(std::string_view rawLine) { header_ = std::string(rawLine); }

void TerminalFrontEnd::LineRefused(std::int64_t, std::string_view rawLine, std::string_view cause) {
    PrintCause(cause);
    if (!rejectsPath_) return;
    if (!rejects_.is_open()) {
        std::string pattern = *rejectsPath_ + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw EInOutError("Cannot create the rejects file " + *rejectsPath_);
        ::close(fd);
        rejectsTemporary_ = pattern;
        rejects_.open(rejectsTemporary_, std::ios::binary | std::ios::trunc);
        if (!rejects_) throw EInOutError("Cannot create the rejects file " + *rejectsPath_);
        if (header_) rejects_ << *header_ << '\n';
    }
    rejects_.write(rawLine.data(), static_cast<std::streamsize>(rawLine.size()));
    rejects_.put('\n');
    rejects_.flush();
    if (!rejects_) throw EInOutError("Cannot write the rejects file " + *rejectsPath_);
}

void TerminalFrontEnd::RunFailed(std::string_view cause) { PrintCause(cause); }

void TerminalFrontEnd::FinishRejects(bool committed) {
    if (rejectsTemporary_.empty()) return;
    rejects_.close();
    if (committed && rejects_.good()) {
        // The import is committed by now: a rejects file that cannot take its name is
        // reported, not turned into a failure of the run.
        if (::rename(rejectsTemporary_.c_str(), rejectsPath_->c_str()) == 0)
            ::chmod(rejectsPath_->c_str(), 0666 & ~CurrentUmask());
        else
            std::fprintf(err_, "tabload-cli: the refused lines are in %s\n", rejectsTemporary_.c_str());
    } else {
        ::unlink(rejectsTemporary_.c_str());
    }
    rejectsTemporary_.clear();
}

Secret ReadPassword() {
    if (const char* fromEnvironment = std::getenv("ISC_PASSWORD")) return Secret(fromEnvironment);
    if (::isatty(STDIN_FILENO) != 1) return Secret();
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
    if (haveTerminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return Secret(std::move(password));
}

}  // namespace tabload
