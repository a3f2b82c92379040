#include "move_journal.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "platform_files.h"

namespace patchrunner::move_journal {
namespace {

constexpr std::string_view kHeader = "patchrunner journal 2\n";
constexpr std::string_view kEnd = "E\n";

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

void PutFolder(std::string& out, std::string_view tag, const std::string& path, const FolderIdentity& identity) {
    out += tag;
    PutNumber(out, identity.volume);
    PutNumber(out, identity.id);
    PutText(out, path);
}

std::string Serialize(const MovePlan& plan) {
    std::string out(kHeader);
    PutFolder(out, "S ", plan.source, plan.sourceIdentity);
    PutFolder(out, "T ", plan.destination, plan.destinationIdentity);
    out += "W ";
    PutNumber(out, plan.workTag);
    out += '\n';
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
    out += kEnd;
    return out;
}

// Takes nothing on trust: every name must be one plain name, and every folder must
// follow its parent, so that nothing outside the two folders can be named.
class Parser {
public:
    Parser(std::string_view text, const std::string& path) : text_(text), rest_(text), path_(path) {}

    MovePlan Plan() {
        Expect(kHeader);
        MovePlan plan;
        Expect("S ");
        plan.sourceIdentity = Identity();
        plan.source = Text();
        Expect("T ");
        plan.destinationIdentity = Identity();
        plan.destination = Text();
        if (plan.source.empty() || plan.destination.empty()) Fail("a folder without a path");
        Expect("W ");
        plan.workTag = Number();
        Expect("\n");
        std::vector<std::string> openFolders;  // the relative paths of the current branch
        while (!rest_.starts_with(kEnd)) {
            if (rest_.starts_with("D ")) {
                Expect("D ");
                plan.folders.push_back(Folder(openFolders));
            } else {
                Expect("F ");
                if (plan.folders.empty()) Fail("a file before any folder");
                PlannedFile file;
                file.sourceId = Number();
                file.oldId = Number();
                file.name = Name();
                plan.folders.back().files.push_back(std::move(file));
            }
        }
        Expect(kEnd);
        if (!rest_.empty()) Fail("content after the end");
        if (plan.folders.empty()) Fail("no folder");
        return plan;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        RaiseAt(EInOutError(messages::kJournalMalformed + ": " + what + " at byte " +
                            std::to_string(text_.size() - rest_.size())),
                path_);
    }

    void Expect(std::string_view literal) {
        if (!rest_.starts_with(literal)) Fail(rest_.empty() ? "it ends early" : "unexpected content");
        rest_.remove_prefix(literal.size());
    }

    unsigned long long Number(char end = ' ') {
        unsigned long long value = 0;
        const auto [next, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || next == rest_.data() + rest_.size() || *next != end) Fail("not a number");
        rest_.remove_prefix(static_cast<std::size_t>(next - rest_.data()) + 1);
        return value;
    }

    bool Flag() {
        const unsigned long long value = Number();
        if (value > 1) Fail("not a flag");
        return value == 1;
    }

    FolderIdentity Identity() {
        FolderIdentity identity;
        identity.volume = Number();
        identity.id = Number();
        return identity;
    }

    std::string Text() {
        const std::size_t length = Number(':');
        if (rest_.size() <= length || rest_[length] != '\n') Fail("a cut text");
        std::string text(rest_.substr(0, length));
        rest_.remove_prefix(length + 1);
        return text;
    }

    std::string Name() {
        std::string name = Text();
        if (!host_path::IsPlainName(name)) Fail("no plain name: \"" + name + "\"");
        return name;
    }

    // The roots come first; every other folder directly below the last one open at the
    // level above it, so that it is reached one plain name at a time.
    PlannedFolder Folder(std::vector<std::string>& openFolders) {
        PlannedFolder folder;
        folder.depth = Number();
        folder.create = Flag();
        folder.copy = Flag();
        folder.relative = Text();
        if (folder.depth == 0) {
            if (!openFolders.empty() || !folder.relative.empty() || folder.create) Fail("a second root folder");
            openFolders.push_back({});
            return folder;
        }
        if (openFolders.empty() || folder.depth > openFolders.size()) Fail("a folder without its parent");
        openFolders.resize(folder.depth);
        const std::string& parent = openFolders.back();
        folder.name = std::string(host_path::NamePart(folder.relative));
        const bool below = parent.empty() ? folder.relative == folder.name
                                          : folder.relative == host_path::Join(parent, folder.name);
        if (!host_path::IsPlainName(folder.name) || !below)
            Fail("no folder below its parent: \"" + folder.relative + "\"");
        openFolders.push_back(folder.relative);
        return folder;
    }

    std::string_view text_;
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
    // Only a destination that exists has an identity to recognize it by.
    if (!plan.destinationFoldersToCreate.empty() || plan.destinationIdentity == FolderIdentity{})
        RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), plan.destination);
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
        found.file = Committed(path);
        found.plan = Parser(*text, found.file).Plan();
    } else if (auto started = ReadWhole(path)) {
        found.state = State::Started;
        found.file = path;
        found.plan = Parser(*started, found.file).Plan();
    }
    return found;
}

void Remove(const std::string& path) {
    platform::RemoveFileAt(Partial(path));
    platform::RemoveFileAt(path);
    platform::RemoveFileAt(Committed(path));
}

}  // namespace patchrunner::move_journal
