#include "move_journal.h"

#include <charconv>
#include <string_view>

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "platform_files.h"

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
            PutNumber(out, file.sourceId);
            PutNumber(out, file.oldId);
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
                folder.name = std::string(host_path::NamePart(folder.relative));
                plan.folders.push_back(std::move(folder));
            } else {
                if (plan.folders.empty()) Fail();
                PlannedFile file;
                file.sourceId = Number();
                file.oldId = Number();
                file.name = Text();
                plan.folders.back().files.push_back(std::move(file));
            }
        }
        return plan;
    }

private:
    [[noreturn]] void Fail() { platform::RaiseSystemError(platform::OsError::Corrupt(), path_); }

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
    platform::OsError error;
    std::optional<std::string> content = platform::ReadFileAt(path, error);
    if (error) platform::RaiseSystemError(error, path);
    return content;
}

void SyncFolderOf(const std::string& path) {
    const std::string folder = host_path::FolderPart(path);
    platform::OsError error;
    const platform::Folder open = platform::Folder::Open(folder, platform::Folder::LastComponent::MayBeLink, error);
    if (open) error = open.Sync();
    if (error) platform::RaiseSystemError(error, folder);
}

}  // namespace

void Write(const std::string& path, const MovePlan& plan) {
    // Its longest name is known now, before anything changes.
    if (host_path::IsTooLong(Committed(path))) RaiseAt(EPathTooLongException(messages::kPathTooLong), Committed(path));
    const std::string partial = Partial(path);
    platform::RemoveFileAt(partial);
    try {
        // On disk before the first change, so that even a power cut leaves a journal to go by.
        if (const platform::OsError error = platform::WriteNewFileAt(partial, Serialize(plan)))
            platform::RaiseSystemError(error, partial);
        if (const platform::OsError error = platform::RenameAt(partial, path)) platform::RaiseSystemError(error, path);
        // The journal's name too, before any file is swapped.
        SyncFolderOf(path);
    } catch (...) {
        // Nothing has changed yet, and a failed run leaves nothing of its own.
        platform::RemoveFileAt(partial);
        platform::RemoveFileAt(path);
        throw;
    }
}

void MarkCommitted(const std::string& path) {
    if (const platform::OsError error = platform::RenameAt(path, Committed(path))) platform::RaiseSystemError(error, path);
}

Found Read(const std::string& path) {
    platform::RemoveFileAt(Partial(path));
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
    platform::RemoveFileAt(Partial(path));
    platform::RemoveFileAt(path);
    platform::RemoveFileAt(Committed(path));
}

}  // namespace patchrunner::move_journal
