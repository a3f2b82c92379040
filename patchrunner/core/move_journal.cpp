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

constexpr std::string_view kHeader = "patchrunner journal 3\n";
constexpr std::string_view kEnd = "E\n";

std::string Committed(const std::string& path) { return path + ".committed"; }
std::string Partial(const std::string& path) { return path + ".partial"; }
std::string Done(const std::string& path) { return path + ".done"; }

std::string MarkPath(const std::string& updateFolder, const MovePlan& plan) {
    return host_path::Join(updateFolder, plan.MarkName());
}

std::string MarkText(const MovePlan& plan) { return "patchrunner mark " + std::to_string(plan.runTag) + "\n"; }

// Names may hold any byte but NUL, a newline included, so every text is written with its length.
void PutText(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += '\n';
}

template <class Number>
void PutNumber(std::string& out, Number number) {
    out += std::to_string(number);
    out += ' ';
}

void PutStamp(std::string& out, const FileStamp& stamp) {
    PutNumber(out, stamp.id);
    PutNumber(out, stamp.size);
    PutNumber(out, stamp.modified);
}

std::string Serialize(const MovePlan& plan) {
    std::string out(kHeader);
    out += "M ";
    PutNumber(out, plan.runTag);
    out += '\n';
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
            PutStamp(out, file.source);
            PutStamp(out, file.old);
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
        Expect("M ");
        plan.runTag = Number();
        Expect("\n");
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
                file.source = Stamp();
                file.old = Stamp();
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

    long long SignedNumber() {
        long long value = 0;
        const auto [next, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || next == rest_.data() + rest_.size() || *next != ' ') Fail("not a number");
        rest_.remove_prefix(static_cast<std::size_t>(next - rest_.data()) + 1);
        return value;
    }

    bool Flag() {
        const unsigned long long value = Number();
        if (value > 1) Fail("not a flag");
        return value == 1;
    }

    FileStamp Stamp() {
        FileStamp stamp;
        stamp.id = Number();
        stamp.size = Number();
        stamp.modified = SignedNumber();
        return stamp;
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

// A journal in an append-only or immutable folder could be written and never removed.
void RefuseLockedFolderOf(const std::string& path) {
    const std::string folder = host_path::FolderPart(path);
    platform::OsError error;
    const platform::Folder open = platform::Folder::Open(folder, platform::Folder::LastComponent::MayBeLink, error);
    if (!open) return;  // writing the journal says why
    if (open.Self(error).locked) platform::RaiseSystemError(platform::OsError::NotPermitted(), folder);
}

void RemoveMark(const std::string& updateFolder, const MovePlan& plan) {
    if (LookForMark(updateFolder, plan) == Mark::Own) platform::RemoveFileAt(MarkPath(updateFolder, plan));
}

}  // namespace

void Write(const std::string& path, const MovePlan& plan, const std::function<void()>& beforeMark) {
    // Its longest name is known now, before anything changes.
    if (host_path::IsTooLong(Committed(path))) RaiseAt(EPathTooLongException(messages::kPathTooLong), Committed(path));
    // The journal lies in the destination's tree, so it must exist.
    if (!plan.destinationFoldersToCreate.empty())
        RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), plan.destination);
    RefuseLockedFolderOf(path);
    const std::string partial = Partial(path);
    const std::string mark = MarkPath(plan.source, plan);
    platform::RemoveFileAt(partial);
    bool marked = false;
    try {
        // On disk before the first change, so that even a power cut leaves a journal to go by.
        if (const platform::OsError error = platform::WriteNewFileAt(partial, Serialize(plan)))
            platform::RaiseSystemError(error, partial);
        // A mark only ever stands beside a whole journal, which tells what to remove.
        beforeMark();
        if (const platform::OsError error = platform::WriteNewFileAt(mark, MarkText(plan)))
            platform::RaiseSystemError(error, mark);
        marked = true;
        SyncFolderOf(mark);
        if (const platform::OsError error = platform::RenameAt(partial, path)) platform::RaiseSystemError(error, path);
        // The journal's name too, before any file is swapped.
        SyncFolderOf(path);
    } catch (...) {
        // Nothing has changed yet, and a failed run leaves nothing of its own.
        platform::RemoveFileAt(partial);
        platform::RemoveFileAt(path);
        if (marked) platform::RemoveFileAt(mark);
        throw;
    }
}

void MarkCommitted(const std::string& path) {
    if (const platform::OsError error = platform::RenameAt(path, Committed(path))) platform::RaiseSystemError(error, path);
}

Found Read(const std::string& path, const std::string& updateFolder) {
    if (auto partial = ReadWhole(Partial(path))) {
        // A cut one was never followed by a mark; a whole one may have been.
        try {
            RemoveMark(updateFolder, Parser(*partial, Partial(path)).Plan());
        } catch (const Exception&) {
        }
        platform::RemoveFileAt(Partial(path));
    }
    Found found;
    const std::pair<State, std::string> states[] = {
        {State::Done, Done(path)}, {State::Committed, Committed(path)}, {State::Started, path}};
    for (const auto& [state, file] : states) {
        if (auto text = ReadWhole(file)) {
            found.state = state;
            found.file = file;
            found.plan = Parser(*text, found.file).Plan();
            break;
        }
    }
    return found;
}

Mark LookForMark(const std::string& updateFolder, const MovePlan& plan) {
    const std::string mark = MarkPath(updateFolder, plan);
    platform::OsError error;
    const std::optional<std::string> text = platform::ReadFileAt(mark, error);
    if (error && !error.NotFound() && !error.NotAFolder()) platform::RaiseSystemError(error, mark);
    if (!text) return Mark::Missing;
    return *text == MarkText(plan) ? Mark::Own : Mark::Another;
}

void Close(const std::string& path, State state, const MovePlan& plan, const std::function<void()>& beforeChange) {
    if (state != State::Done) {
        beforeChange();
        if (platform::RenameAt(state == State::Committed ? Committed(path) : path, Done(path))) return;
        // On disk before the mark goes: a journal left without its mark would be refused.
        try {
            SyncFolderOf(path);
        } catch (const Exception&) {
            return;
        }
    }
    if (LookForMark(plan.source, plan) == Mark::Own) {
        beforeChange();
        platform::RemoveFileAt(MarkPath(plan.source, plan));
    }
    beforeChange();
    platform::RemoveFileAt(Done(path));
}

}  // namespace patchrunner::move_journal
