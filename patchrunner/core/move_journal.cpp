#include "move_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "errors.h"
#include "host_path.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner::move_journal {
namespace {

constexpr std::string_view kHeader = "patchrunner journal 1\n";

std::string Committed(const std::string& path) { return path + ".committed"; }
std::string Partial(const std::string& path) { return path + ".partial"; }

// Names may hold any byte but NUL, a newline included, so every text is written with its length.
void PutText(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += '\n';
}

void PutNumber(std::string& out, unsigned long long number) {
    out += std::to_string(number);
    out += ' ';
}

std::string Serialize(const MovePlan& plan) {
    std::string out(kHeader);
    out += "S ";
    PutText(out, plan.source);
    out += "T ";
    PutText(out, plan.destination);
    for (const std::string& folder : plan.destinationFoldersToCreate) {
        out += "R ";
        PutText(out, folder);
    }
    for (const PlannedFolder& folder : plan.folders) {
        out += "D ";
        PutNumber(out, folder.depth);
        PutNumber(out, folder.create);
        PutNumber(out, folder.copy);
        PutText(out, folder.relative);
        for (const PlannedFile& file : folder.files) {
            out += "F ";
            PutNumber(out, file.sourceInode);
            PutNumber(out, file.oldInode);
            PutText(out, file.name);
        }
    }
    return out;
}

class Parser {
public:
    Parser(std::string_view text, const std::string& path) : rest_(text), path_(path) {}

    MovePlan Plan() {
        Expect(kHeader);
        MovePlan plan;
        Expect("S ");
        plan.source = Text();
        Expect("T ");
        plan.destination = Text();
        while (!rest_.empty()) {
            const char tag = rest_.front();
            Expect(tag == 'R' ? "R " : tag == 'D' ? "D " : "F ");
            if (tag == 'R') {
                plan.destinationFoldersToCreate.push_back(Text());
            } else if (tag == 'D') {
                PlannedFolder folder;
                folder.depth = Number();
                folder.create = Number() != 0;
                folder.copy = Number() != 0;
                folder.relative = Text();
                const std::size_t slash = folder.relative.rfind('/');
                folder.name = slash == std::string::npos ? folder.relative : folder.relative.substr(slash + 1);
                plan.folders.push_back(std::move(folder));
            } else {
                if (plan.folders.empty()) Fail();
                PlannedFile file;
                file.sourceInode = Number();
                file.oldInode = Number();
                file.name = Text();
                plan.folders.back().files.push_back(std::move(file));
            }
        }
        return plan;
    }

private:
    [[noreturn]] void Fail() { RaiseSystemError(EBADMSG, path_); }

    void Expect(std::string_view literal) {
        if (!rest_.starts_with(literal)) Fail();
        rest_.remove_prefix(literal.size());
    }

    unsigned long long Number(char end = ' ') {
        unsigned long long value = 0;
        const auto [next, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || next == rest_.data() + rest_.size() || *next != end) Fail();
        rest_.remove_prefix(static_cast<std::size_t>(next - rest_.data()) + 1);
        return value;
    }

    std::string Text() {
        const std::size_t length = Number(':');
        if (rest_.size() <= length || rest_[length] != '\n') Fail();
        std::string text(rest_.substr(0, length));
        rest_.remove_prefix(length + 1);
        return text;
    }

    std::string_view rest_;
    const std::string& path_;
};

std::optional<std::string> ReadWhole(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        RaiseSystemError(errno, path);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RaiseSystemError(errno, path);
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) RaiseSystemError(errno, path);
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

void SyncFolderOf(const std::string& path) {
    const std::string folder = host_path::FolderPart(path);
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) RaiseSystemError(errno, folder);
}

}  // namespace

void Write(const std::string& path, const MovePlan& plan) {
    const std::string partial = Partial(path);
    ::unlink(partial.c_str());
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) RaiseSystemError(errno, partial);
    try {
        WriteAll(fd.Get(), Serialize(plan), partial);
        // On disk before the first change, so that even a power cut leaves a journal to go by.
        if (::fsync(fd.Get()) != 0 || fd.Close() != 0) RaiseSystemError(errno, partial);
        if (::rename(partial.c_str(), path.c_str()) != 0) RaiseSystemError(errno, path);
        // The journal's name too, before any file is swapped.
        SyncFolderOf(path);
    } catch (...) {
        // Nothing has changed yet, and a failed run leaves nothing of its own.
        ::unlink(partial.c_str());
        ::unlink(path.c_str());
        throw;
    }
}

void MarkCommitted(const std::string& path) {
    if (::rename(path.c_str(), Committed(path).c_str()) != 0) RaiseSystemError(errno, path);
}

Found Read(const std::string& path) {
    ::unlink(Partial(path).c_str());
    Found found;
    if (auto text = ReadWhole(Committed(path))) {
        found.state = State::Committed;
        found.plan = Parser(*text, Committed(path)).Plan();
    } else if (auto started = ReadWhole(path)) {
        found.state = State::Started;
        found.plan = Parser(*started, path).Plan();
    }
    return found;
}

void Remove(const std::string& path) {
    ::unlink(Partial(path).c_str());
    ::unlink(path.c_str());
    ::unlink(Committed(path).c_str());
}

}  // namespace patchrunner::move_journal
