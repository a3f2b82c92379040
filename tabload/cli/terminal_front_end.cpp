#include "terminal_front_end.h"

#include <algorithm>
#include <chrono>

#include "terminal_text.h"
#include "terminal_width.h"

namespace tabload {

TerminalFrontEnd::TerminalFrontEnd(Credentials credentials, std::FILE* err)
    : credentials_(std::move(credentials)), err_(err), drawBar_(IsTerminal(err)) {}

void TerminalFrontEnd::Emit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

void TerminalFrontEnd::ClearBar() {
    if (!barShown_) return;
    Emit("\r\033[K");
    barShown_ = false;
}

void TerminalFrontEnd::ShowMessage(std::string_view text, std::string_view, MessageIcon, MessageOwner) {
    ClearBar();
    std::string line(text);
    line += '\n';
    Emit(line);
}

std::optional<Credentials> TerminalFrontEnd::AskLogin(std::string_view, std::string_view) {
    // Handed over, not copied: once connected, no copy of the password is left here.
    return std::move(credentials_);
}

std::optional<std::string> TerminalFrontEnd::AskOpenFile(const OpenFileRequest&) { return std::nullopt; }

namespace {

// "[####    ]  37%" in at most columns - 1, so that it never wraps: the bar
// narrows down to 10 marks, then the share alone; 0 columns: not known.
std::string ProgressLine(int percent, int columns) {
    constexpr int kMarks = 40;
    constexpr int kFrame = 7;  // "[", "] " and "100%"
    const int room = columns > 0 ? columns - 1 : kMarks + kFrame;
    char share[8];
    std::snprintf(share, sizeof share, "%3d%%", percent);
    if (room < 10 + kFrame) return room >= 4 ? share : "";
    const int marks = std::min(kMarks, room - kFrame);
    const int filled = percent * marks / 100;
    return "[" + std::string(filled, '#') + std::string(marks - filled, ' ') + "] " + share;
}

// The terminal's width is read again this often, to follow a resized window.
constexpr auto kWidthReadEvery = std::chrono::milliseconds(200);

}  // namespace

void TerminalFrontEnd::SetPositionImmediate(int percent) {
    if (!drawBar_) return;
    const auto now = std::chrono::steady_clock::now();
    if (percent == lastPercent_ && now - widthReadAt_ < kWidthReadEvery) return;
    widthReadAt_ = now;
    const int columns = TerminalColumns(err_);
    if (percent == lastPercent_ && columns == columns_) return;
    lastPercent_ = percent;
    columns_ = columns;
    Emit("\r" + ProgressLine(percent, columns) + "\033[K");
    barShown_ = true;
}

void TerminalFrontEnd::PrintCause(std::string_view cause) {
    std::string text;
    std::size_t begin = 0;
    while (begin <= cause.size()) {
        const std::size_t end = std::min(cause.find('\n', begin), cause.size());
        text += "  ";
        text += TerminalText(cause.substr(begin, end - begin));
        text += '\n';
        begin = end + 1;
    }
    Emit(text);
}

void TerminalFrontEnd::LineRefused(std::int64_t, std::string_view, std::string_view, std::string_view cause) {
    PrintCause(cause);
}

void TerminalFrontEnd::BlocksMayDiffer(std::string_view why) {
    Emit("tabload-cli: --rows-per-call: a refused line's insert runs twice in a block (undone both times), and on "
         "this table that may show: " +
         TerminalText(why) + ".\nGenerated values, logs or counters may differ from one insert per line "
         "(--rows-per-call 1, or leave the option out).\n");
}

void TerminalFrontEnd::CommitOutcomeUnknown(std::string_view cause) {
    PrintCause(cause);
    Emit("tabload-cli: the connection was lost while committing: the import may or may not have been committed.\n"
         "Look at the table (its row count, the file's last lines) before running the import again;\n"
         "a second run of an append would insert the lines twice.\n");
}

void TerminalFrontEnd::RunFailed(std::string_view cause) {
    PrintCause(cause);
}

}  // namespace tabload
