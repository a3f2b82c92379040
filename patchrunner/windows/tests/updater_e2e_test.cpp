// End-to-end runs of the real patchrunner.exe under Wine on real folders, with the
// stand-in as the application: the wait for it, the move, the refusals, a kill before
// every change, and links.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/row_name.h"
#include "e2e_support.h"
#include "messages.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr DWORD kErrorDirectoryNotSupported = 336;  // missing from MinGW's winerror.h

fs::path UpdaterPath() {
    std::wstring path = Widen(PATCHRUNNER_EXE);
    // The build names it as the host sees it; Wine reaches the host's root as Z:.
    if (path.starts_with(L'/')) {
        path = L"Z:" + path;
        std::replace(path.begin(), path.end(), L'/', L'\\');
    }
    return path;
}

fs::path StandinPath() { return ProgramFolder() / L"patchrunner_win_standin.exe"; }

void CopyStandin(const fs::path& to, std::string_view appended = {}) {
    WriteFile(to, ReadFile(StandinPath()) + std::string(appended));
}

/// The failure text on standard error: the error box's text, then the diagnosis line.
::testing::AssertionResult IsErrorReport(const std::string& text, const std::string& kind, const std::string& message,
                                         const std::wstring& namedPath) {
    const std::string head = kind + " がモジュール patchrunner.exe の ";
    const std::string tail = " で発生しました。\r\n" + message + (message.ends_with('.') ? "" : ".") + "\r\n";
    const std::size_t digits = 16;
    const std::size_t reportSize = head.size() + digits + tail.size();
    const std::string report = text.substr(0, reportSize);
    std::string diagnosis = text.substr(std::min(reportSize, text.size()));
    if (diagnosis.ends_with("\r\n")) diagnosis.erase(diagnosis.size() - 2, 1);
    const bool shaped = report.starts_with(head) && report.ends_with(tail) &&
                        report.substr(head.size(), digits).find_first_not_of("0123456789ABCDEF") == std::string::npos;
    const bool diagnosed = diagnosis.starts_with("patchrunner: ") && diagnosis.ends_with(": " + message + "\n") &&
                           diagnosis.find('\n') == diagnosis.size() - 1 &&
                           (namedPath.empty() || diagnosis.find(": " + Narrow(namedPath) + ": ") != std::string::npos);
    if (shaped && diagnosed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stderr: [" << text << "]\nexpected: [" << head << "<address>" << tail
                                         << "patchrunner: <step>: " << Narrow(namedPath) << ": " << message << "\n]";
}

/// What the stand-in wrote when a run started it.
struct StartRecord {
    std::string currentFolder;
    int arguments = -1;
    DWORD processId = 0;
};

/// The folders of one run, below a fresh temporary folder.
struct Layout {
    fs::path root;
    fs::path app = root / L"app";
    fs::path exe = app / L"Corvane.exe";
    fs::path update = app / L"Update" / L"Corvane";
    fs::path outside = root / L"outside";
};

class UpdaterE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyStandin(at_.exe);
        static int tests = 0;
        startedName_ = UniqueName(L"started-" + std::to_wstring(++tests));
        started_ = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, startedName_.c_str()));
        ASSERT_TRUE(started_);
    }

    void TearDown() override {
        // Also one started against the test's expectation, which would hold its folder.
        if (::WaitForSingleObject(started_.Get(), 0) == WAIT_OBJECT_0) WaitForStart();
        applications_.clear();
        RemoveTree(at_.root);
    }

    static std::wstring UniqueName(const std::wstring& stem) {
        return L"Local\\patchrunner-e2e-" + stem + L"-" + std::to_wstring(::GetCurrentProcessId());
    }

    UpdaterRun Run(const std::vector<std::wstring>& arguments, std::vector<std::wstring> environment = {}) const {
        environment.push_back(L"PATCHRUNNER_ERROR_TO_STDERR=1");
        environment.push_back(L"PATCHRUNNER_STANDIN_STARTED_EVENT=" + startedName_);
        return UpdaterRun(UpdaterPath(), arguments, environment);
    }

    UpdaterRun RunOnApplication(std::vector<std::wstring> environment = {}) const {
        return Run({at_.exe.wstring()}, std::move(environment));
    }

    /// The record of the application a run started; it is ended at the end of the test.
    std::optional<StartRecord> WaitForStart(const fs::path& app = {}) {
        if (::WaitForSingleObject(started_.Get(), 20000) != WAIT_OBJECT_0) return std::nullopt;
        ::ResetEvent(started_.Get());
        std::ifstream in((app.empty() ? at_.app : app) / L"started.txt", std::ios::binary);
        StartRecord record;
        std::getline(in, record.currentFolder);
        in >> record.arguments >> record.processId;
        applications_.emplace_back(
            UniqueHandle(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, record.processId)));
        return record;
    }

    void EndStartedApplications() { applications_.clear(); }

    /// Whether a run has started the application: it said so, or a process runs from its
    /// executable (which it does from the moment it is created).
    bool ApplicationStarted() const {
        if (::WaitForSingleObject(started_.Get(), 0) == WAIT_OBJECT_0) return true;
        const UniqueHandle file(::CreateFileW(at_.exe.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return !file && ::GetLastError() == ERROR_SHARING_VIOLATION;
    }

    /// Waits for `run`, which must succeed and start the application again, in its
    /// folder; gives what the application recorded then.
    std::optional<StartRecord> Succeeded(UpdaterRun& run) {
        const std::optional<DWORD> code = run.Wait(30s);
        EXPECT_EQ(code, 0u) << run.Stderr();
        EXPECT_EQ(run.Stderr(), "");
        if (code != 0u) return std::nullopt;
        std::optional<StartRecord> record = WaitForStart();
        EXPECT_TRUE(record) << "the application was not started again";
        if (record) {
            EXPECT_EQ(record->currentFolder, Narrow(at_.app.wstring()));
        }
        return record;
    }

    /// A run that succeeds, leaving what lies in `outside` (where links lead) as it was.
    /// Gives the application folder afterwards, without the executable and the start record.
    Snapshot RunSucceedingOutsideUntouched() {
        const Snapshot outside = TakeSnapshot(at_.outside);
        UpdaterRun run = RunOnApplication();
        Succeeded(run);
        EXPECT_EQ(TakeSnapshot(at_.outside), outside) << "what a link leads to changed";
        return TakeSnapshot(at_.app, {L"started.txt", L"Corvane.exe"});
    }

    /// The snapshot of a tree written by `write` into a folder of its own.
    Snapshot Expected(const std::function<void(const fs::path&)>& write,
                      const std::vector<std::wstring>& skipped = {}) {
        const fs::path folder = at_.root / L"expected";
        write(folder);
        Snapshot snapshot = TakeSnapshot(folder, skipped);
        RemoveTree(folder);
        return snapshot;
    }

    TempFolder temp_;
    Layout at_{temp_.path()};
    std::wstring startedName_;
    UniqueHandle started_;
    std::vector<OwnProcess> applications_;
};

// The wait, by each of the two looks alone.

struct WaitCase {
    const char* name;
    bool holdsMutex;  // a copy elsewhere holds the mutex; otherwise the executable itself runs
    bool readOnly = false;  // the executable has the read-only attribute
};

void PrintTo(const WaitCase& row, std::ostream* out) { *out << row.name; }

class WaitForApplicationTest : public UpdaterE2eTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForApplicationTest, MovesOnlyOnceItHasEndedThenStartsIt) {
    WriteFile(at_.app / L"readme.txt", "old readme");
    WriteFile(at_.update / L"readme.txt", "new readme");
    WriteFile(at_.update / L"new.txt", "new");
    const std::wstring readyName = UniqueName(L"ready");
    const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    ASSERT_TRUE(ready);
    fs::path running = at_.exe;
    std::vector<std::wstring> options{L"--ready", readyName};
    if (GetParam().holdsMutex) {
        running = at_.root / L"elsewhere" / L"Corvane.exe";
        CopyStandin(running);
        options = {L"--mutex", L"Global\\corvaneA", L"--ready", readyName};
    }
    if (GetParam().readOnly) {
        ASSERT_TRUE(::SetFileAttributesW(at_.exe.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    OwnProcess application = StartProgram(running, options);
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), 20000), WAIT_OBJECT_0);
    const Snapshot before = TakeSnapshot(at_.root);

    UpdaterRun run = RunOnApplication();
    // Long enough for two looks at the running application.
    EXPECT_EQ(run.Wait(2500ms), std::nullopt) << "did not wait: " << run.Stderr();
    EXPECT_EQ(TakeSnapshot(at_.root), before) << "changed while the application ran";
    EXPECT_NE(::WaitForSingleObject(started_.Get(), 0), WAIT_OBJECT_0) << "started while it ran";

    application.End();
    const auto record = Succeeded(run);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, 0);
    const DWORD attributes = GetParam().readOnly ? FILE_ATTRIBUTE_READONLY : 0;
    EXPECT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), Expected([attributes](const fs::path& app) {
                  CopyStandin(app / L"Corvane.exe");
                  if (attributes != 0) ::SetFileAttributesW((app / L"Corvane.exe").c_str(), attributes);
                  WriteFile(app / L"readme.txt", "new readme");
                  WriteFile(app / L"new.txt", "new");
                  fs::create_directories(app / L"Update");
              }));
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitForApplicationTest,
                         ::testing::Values(WaitCase{"holding_the_mutex", true},
                                           WaitCase{"running_from_its_executable_without_mutex", false},
                                           WaitCase{"running_from_its_read_only_executable_without_mutex", false,
                                                    true}),
                         patchrunner::test::RowName());

// Nothing runs from a read-only executable: the look at it sees the application ended.
TEST_F(UpdaterE2eTest, ReadOnlyExecutableThatNothingRunsIsUpdated) {
    ASSERT_TRUE(::SetFileAttributesW(at_.exe.c_str(), FILE_ATTRIBUTE_READONLY));
    WriteFile(at_.update / L"new.txt", "new");
    UpdaterRun run = RunOnApplication();
    ASSERT_TRUE(Succeeded(run));
    EXPECT_EQ(ReadFile(at_.app / L"new.txt"), "new");
}

// An empty pair of double quotes where an argument would begin is skipped.
TEST_F(UpdaterE2eTest, EmptyFirstArgumentIsSkipped) {
    WriteFile(at_.update / L"new.txt", "new");
    UpdaterRun run = Run({L"", at_.exe.wstring()});
    ASSERT_TRUE(Succeeded(run));
    EXPECT_EQ(ReadFile(at_.app / L"new.txt"), "new");
}

// The move of a whole tree.

TEST_F(UpdaterE2eTest, MovesTheWholeUpdateTreeOverTheApplicationFolder) {
    WriteFile(at_.app / L"readme.txt", "old readme", FILE_ATTRIBUTE_READONLY);
    WriteFile(at_.app / L"keep.txt", "kept");
    WriteFile(at_.app / L"Settings.INI", "old settings");
    WriteFile(at_.app / L"lib" / L"core.dll", "old core");
    WriteFile(at_.app / L"データ" / L"日本語 ファイル.txt", "古い");
    WriteFile(at_.app / L"Update" / L"notes.txt", "beside the update");

    CopyStandin(at_.update / L"Corvane.exe", "new version");
    WriteFile(at_.update / L"readme.txt", "new readme");
    WriteFile(at_.update / L"settings.ini", "new settings");  // the same name to Windows
    WriteFile(at_.update / L"lib" / L"core.dll", "new core");
    WriteFile(at_.update / L"lib" / L"locked.dll", "locked", FILE_ATTRIBUTE_READONLY);
    WriteFile(at_.update / L"lib" / L"plugins" / L"deep" / L"er" / L"x.dat", "x");
    WriteFile(at_.update / L"secret.ini", "secret", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(at_.update / L"データ" / L"日本語 ファイル.txt", "新しい");
    WriteFile(at_.update / L"データ" / L"新規" / L"説明.txt", "説明");
    WriteFile(at_.update / L"my docs" / L"read me.txt", "spaces");
    fs::create_directories(at_.update / L"empty" / L"nested empty");

    UpdaterRun run = RunOnApplication();
    ASSERT_TRUE(Succeeded(run));
    EXPECT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), Expected([](const fs::path& app) {
                  CopyStandin(app / L"Corvane.exe", "new version");
                  WriteFile(app / L"readme.txt", "new readme");
                  WriteFile(app / L"keep.txt", "kept");
                  WriteFile(app / L"settings.ini", "new settings");
                  WriteFile(app / L"lib" / L"core.dll", "new core");
                  WriteFile(app / L"lib" / L"locked.dll", "locked", FILE_ATTRIBUTE_READONLY);
                  WriteFile(app / L"lib" / L"plugins" / L"deep" / L"er" / L"x.dat", "x");
                  WriteFile(app / L"secret.ini", "secret", FILE_ATTRIBUTE_HIDDEN);
                  WriteFile(app / L"データ" / L"日本語 ファイル.txt", "新しい");
                  WriteFile(app / L"データ" / L"新規" / L"説明.txt", "説明");
                  WriteFile(app / L"my docs" / L"read me.txt", "spaces");
                  fs::create_directories(app / L"empty" / L"nested empty");
                  WriteFile(app / L"Update" / L"notes.txt", "beside the update");
              }));
}

struct NoArgumentCase {
    const char* name;
    std::vector<std::wstring> arguments;
};

void PrintTo(const NoArgumentCase& row, std::ostream* out) { *out << row.name; }

class NoArgumentTest : public UpdaterE2eTest, public ::testing::WithParamInterface<NoArgumentCase> {};

TEST_P(NoArgumentTest, EndsAtOnceTouchingNothing) {
    WriteFile(at_.update / L"new.txt", "n");
    const Snapshot before = TakeSnapshot(at_.root);
    UpdaterRun run = Run(GetParam().arguments);
    ASSERT_EQ(run.Wait(30s), 0u) << run.Stderr();
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_EQ(TakeSnapshot(at_.root), before);
    EXPECT_FALSE(ApplicationStarted());
}

INSTANTIATE_TEST_SUITE_P(Rows, NoArgumentTest,
                         ::testing::Values(NoArgumentCase{"no_argument", {}}, NoArgumentCase{"empty_argument", {L""}}),
                         patchrunner::test::RowName());

// The small tree of the kill and in-use cases.

void WriteOldVersion(const fs::path& app) {
    CopyStandin(app / L"Corvane.exe");
    WriteFile(app / L"a.txt", "old a");
    WriteFile(app / L"keep.txt", "kept");
    WriteFile(app / L"lib" / L"b.dll", "old b", FILE_ATTRIBUTE_READONLY);
    WriteFile(app / L"lib" / L"c.dll", "old c");
}

void WriteUpdate(const fs::path& update) {
    WriteFile(update / L"a.txt", "new a");
    WriteFile(update / L"lib" / L"b.dll", "new b");
    WriteFile(update / L"lib" / L"c.dll", "new c");
    WriteFile(update / L"new.txt", "new file");
    WriteFile(update / L"plugins" / L"p.dll", "plugin");
}

void WriteNewVersion(const fs::path& app) {
    CopyStandin(app / L"Corvane.exe");
    WriteFile(app / L"a.txt", "new a");
    WriteFile(app / L"keep.txt", "kept");
    WriteFile(app / L"lib" / L"b.dll", "new b");
    WriteFile(app / L"lib" / L"c.dll", "new c");
    WriteFile(app / L"new.txt", "new file");
    WriteFile(app / L"plugins" / L"p.dll", "plugin");
    fs::create_directories(app / L"Update");
}

// Failed runs: the old version and the whole update stay, byte for byte.

struct Scenario {
    std::wstring argument;
    std::wstring namedPath = {};  ///< the path the diagnosis must name, if any
    UniqueHandle held = {};       ///< kept open during the run
    std::optional<std::string> unavailable = {};  ///< why this system cannot set it up
};

struct FailureCase {
    const char* name;
    std::function<Scenario(const Layout&)> setUp;
    std::string kind;
    std::function<std::string()> message;
    bool foreseeable = true;  ///< refused before the first change
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class FailedRunTest : public UpdaterE2eTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRunTest, ReportsChangesNothingAndDoesNotStartTheApplication) {
    const Scenario scenario = GetParam().setUp(at_);
    if (scenario.unavailable) GTEST_SKIP() << *scenario.unavailable;
    const Snapshot before = TakeSnapshot(at_.root);
    // A foreseeable failure is refused before the first change, which would end the run.
    std::vector<std::wstring> environment;
    if (GetParam().foreseeable) environment.push_back(L"PATCHRUNNER_KILL_BEFORE_CHANGE=1");
    UpdaterRun run = Run({scenario.argument}, environment);
    ASSERT_EQ(run.Wait(30s), 1u) << run.Stderr();
    EXPECT_TRUE(IsErrorReport(run.Stderr(), GetParam().kind, GetParam().message(), scenario.namedPath));
    EXPECT_EQ(TakeSnapshot(at_.root), before) << "the failed run changed something";
    EXPECT_FALSE(ApplicationStarted());
}

// Found only when its turn comes, after other files were swapped: they go back.
Scenario TargetHeldOpen(const Layout& at) {
    WriteOldVersion(at.app);
    WriteUpdate(at.update);
    const fs::path held = at.app / L"lib" / L"c.dll";
    // Without FILE_SHARE_DELETE, as a program that keeps the file open does.
    return Scenario{at.exe.wstring(), held.wstring(),
                    UniqueHandle(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr))};
}

Scenario FolderWhereAFileGoes(const Layout& at) {
    WriteFile(at.app / L"a.txt", "old a");
    WriteFile(at.update / L"a.txt", "new a");
    WriteFile(at.update / L"data", "new data");
    WriteFile(at.app / L"data" / L"inside.txt", "inside");
    return Scenario{at.exe.wstring(), (at.app / L"data").wstring()};
}

Scenario FileWhereAFolderGoes(const Layout& at) {
    WriteFile(at.app / L"a.txt", "old a");
    WriteFile(at.update / L"a.txt", "new a");
    WriteFile(at.update / L"plugins" / L"p.dll", "p");
    WriteFile(at.app / L"plugins", "a file");
    return Scenario{at.exe.wstring(), (at.app / L"plugins").wstring()};
}

Scenario UpdateFolderMissing(const Layout& at) {
    WriteFile(at.app / L"a.txt", "old a");
    return Scenario{at.exe.wstring(), at.update.wstring()};
}

std::optional<std::string> WhyNoLink(LinkKind kind, const fs::path& link, const fs::path& target) {
    if (const auto reason = MakeLink(kind, link, target)) return "this system makes no such link: " + *reason;
    return std::nullopt;
}

// The update needs a folder where the application folder has a link to one elsewhere.
Scenario LinkWhereAFolderGoes(const Layout& at, LinkKind kind) {
    WriteFile(at.outside / L"lib" / L"core.dll", "outside core");
    WriteFile(at.app / L"a.txt", "old a");
    WriteFile(at.update / L"a.txt", "new a");
    WriteFile(at.update / L"lib" / L"core.dll", "new core");
    const fs::path link = at.app / L"lib";
    return Scenario{at.exe.wstring(), link.wstring(), {}, WhyNoLink(kind, link, at.outside / L"lib")};
}

// A link in the update is moved as an entry of its own, never as a folder.
Scenario LinkInTheUpdateWhereAFolderIs(const Layout& at) {
    WriteFile(at.app / L"plugins" / L"p.dll", "old plugin");
    WriteFile(at.outside / L"plugins" / L"p.dll", "outside plugin");
    WriteFile(at.update / L"a.txt", "new a");
    return Scenario{at.exe.wstring(), (at.app / L"plugins").wstring(), {},
                    WhyNoLink(LinkKind::FolderSymlink, at.update / L"plugins", at.outside / L"plugins")};
}

// The update lies elsewhere, reached through a link at `link` (the update folder or the
// folder holding it): nothing is moved out of it.
Scenario UpdateReachedThroughALink(const Layout& at, const fs::path& link, LinkKind kind) {
    WriteFile(at.app / L"a.txt", "old a");
    WriteFile(at.outside / L"Corvane" / L"a.txt", "new a");
    WriteFile(at.outside / L"Corvane" / L"lib" / L"core.dll", "new core");
    fs::create_directories(link.parent_path());
    const fs::path target = link.filename() == L"Corvane" ? at.outside / L"Corvane" : at.outside;
    return Scenario{at.exe.wstring(), link.wstring(), {}, WhyNoLink(kind, link, target)};
}

// The argument alone is refused; an update lies ready beside it.
Scenario Argument(const Layout& at, std::wstring argument) {
    WriteFile(at.update / L"new.txt", "n");
    return Scenario{std::move(argument)};
}

// Names the journal could not hold, or two names that are one on the target, which the
// host makes (Windows calls would not): refused before the first change.
Scenario UpdateNamesFromTheHost(const Layout& at, const std::vector<std::string>& names, bool namesTheLast = true) {
    WriteFile(at.app / L"a.txt", "old a");
    WriteFile(at.app / L"data.txt", "old data");
    WriteFile(at.update / L"a.txt", "new a");
    for (const std::string& name : names)
        if (auto reason = MakeHostFile(at.update, name, "odd")) return Scenario{at.exe.wstring(), {}, {}, std::move(reason)};
    // Which of two names clashes is the listing's order.
    return Scenario{at.exe.wstring(), namesTheLast ? (at.update / Widen(names.back())).wstring() : std::wstring()};
}

// The system's text where it has one; Wine has none.
std::string DirectoryNotSupportedText() {
    const std::string text = SystemText(kErrorDirectoryNotSupported);
    return text.starts_with("system error ") ? "An operation is not supported on a directory." : text;
}

std::string SharingViolationText() { return SystemText(ERROR_SHARING_VIOLATION); }

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedRunTest,
    ::testing::Values(
        FailureCase{"target_file_held_open_by_another_process", TargetHeldOpen, "EInOutError", SharingViolationText,
                    false},
        FailureCase{"folder_where_a_file_goes", FolderWhereAFileGoes, "EInOutError", DirectoryNotSupportedText},
        FailureCase{"file_where_a_folder_goes", FileWhereAFolderGoes, "EDirectoryNotFoundException",
                    [] { return messages::kPathNotFound; }},
        FailureCase{"update_folder_missing", UpdateFolderMissing, "EDirectoryNotFoundException",
                    [] { return messages::kPathNotFound; }},
        FailureCase{"folder_symlink_where_a_folder_goes",
                    [](const Layout& at) { return LinkWhereAFolderGoes(at, LinkKind::FolderSymlink); },
                    "EDirectoryNotFoundException", [] { return messages::kPathNotFound; }},
        FailureCase{"junction_where_a_folder_goes",
                    [](const Layout& at) { return LinkWhereAFolderGoes(at, LinkKind::Junction); },
                    "EDirectoryNotFoundException", [] { return messages::kPathNotFound; }},
        FailureCase{"folder_symlink_in_the_update_where_a_folder_is", LinkInTheUpdateWhereAFolderIs, "EInOutError",
                    DirectoryNotSupportedText},
        FailureCase{"update_folder_is_a_folder_symlink",
                    [](const Layout& at) { return UpdateReachedThroughALink(at, at.update, LinkKind::FolderSymlink); },
                    "EInOutError", [] { return messages::kInvalidDirectoryName; }},
        FailureCase{"update_folder_is_a_junction",
                    [](const Layout& at) { return UpdateReachedThroughALink(at, at.update, LinkKind::Junction); },
                    "EInOutError", [] { return messages::kInvalidDirectoryName; }},
        FailureCase{"folder_holding_the_update_folder_is_a_folder_symlink",
                    [](const Layout& at) {
                        return UpdateReachedThroughALink(at, at.update.parent_path(), LinkKind::FolderSymlink);
                    },
                    "EInOutError", [] { return messages::kInvalidDirectoryName; }},
        FailureCase{"executable_path_of_260_characters",
                    [](const Layout& at) { return Argument(at, L"C:\\" + std::wstring(253, L'a') + L".exe"); },
                    "EPathTooLongException", [] { return messages::kPathTooLong; }},
        FailureCase{"invalid_character_in_the_path",
                    [](const Layout& at) { return Argument(at, (at.root / L"app|x" / L"Corvane.exe").wstring()); },
                    "EArgumentException", [] { return messages::kInvalidFileNameChars; }},
        FailureCase{"blank_path", [](const Layout& at) { return Argument(at, L" \t"); }, "EArgumentException",
                    [] { return messages::kInvalidFileNameChars; }},
        FailureCase{"update_name_with_a_trailing_dot",
                    [](const Layout& at) { return UpdateNamesFromTheHost(at, {"trail."}); }, "EArgumentException",
                    [] { return messages::kInvalidFileNameChars; }},
        FailureCase{"update_name_with_a_trailing_blank",
                    [](const Layout& at) { return UpdateNamesFromTheHost(at, {"blank "}); }, "EArgumentException",
                    [] { return messages::kInvalidFileNameChars; }},
        FailureCase{"update_name_with_a_colon",
                    [](const Layout& at) { return UpdateNamesFromTheHost(at, {"colon:x"}); }, "EArgumentException",
                    [] { return messages::kInvalidFileNameChars; }},
        FailureCase{"update_names_differing_only_in_case",
                    [](const Layout& at) { return UpdateNamesFromTheHost(at, {"Data.txt", "data.txt"}, false); },
                    "EInOutError", [] { return messages::kFileAlreadyExists; }}),
    patchrunner::test::RowName());

// A kill before every change, one after the other; the next run puts it right.

/// The contents of every file in a snapshot, sorted, whatever their names; the journal's
/// files are left out.
std::vector<std::string> Contents(const Snapshot& snapshot) {
    std::vector<std::string> contents;
    for (const std::string& line : snapshot) {
        if (line.starts_with("Update\\.patchrunner-journal")) continue;
        // The run's mark in the update folder (hidden under Wine, as every dot name), which
        // holds no file of anyone's.
        if (line.starts_with("Update\\Corvane\\.patchrunner-") && line.find("-mark ") != std::string::npos)
            continue;
        const std::size_t separator = line.find(" = ");
        if (separator != std::string::npos) contents.push_back(line.substr(separator + 3));
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

std::string NameOf(const std::string& line) {
    std::size_t end = line.size();
    for (const char* mark : {" = ", " [", " -> "}) end = std::min(end, line.find(mark));
    return line.substr(0, end);
}

/// Some entry of `before` has no entry of its name in `after`.
bool AnyNameMissing(const Snapshot& before, const Snapshot& after) {
    return std::any_of(before.begin(), before.end(), [&](const std::string& line) {
        return std::none_of(after.begin(), after.end(),
                            [&](const std::string& other) { return NameOf(other) == NameOf(line); });
    });
}

TEST_F(UpdaterE2eTest, KilledBeforeAnyChangeLeavesNothingLostAndTheNextRunFinishes) {
    const fs::path journal = at_.app / L"Update" / L".patchrunner-journal";
    const fs::path committed = at_.app / L"Update" / L".patchrunner-journal.committed";
    RemoveTree(at_.app);
    WriteOldVersion(at_.app);
    WriteUpdate(at_.update);
    const Snapshot oldApp = TakeSnapshot(at_.app, {L"Update"});
    const Snapshot wholeUpdate = TakeSnapshot(at_.update);
    const std::vector<std::string> everyFile = Contents(TakeSnapshot(at_.app));
    const Snapshot newTree = Expected(WriteNewVersion);
    const Snapshot newApp = Expected(WriteNewVersion, {L"Update"});

    bool cutInsideAnExchange = false;
    int killAt = 1;
    for (; killAt <= 100; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        UpdaterRun killed = RunOnApplication({L"PATCHRUNNER_KILL_BEFORE_CHANGE=" + std::to_wstring(killAt)});
        const std::optional<DWORD> code = killed.Wait(30s);
        ASSERT_TRUE(code) << "did not end";
        if (*code == 0) break;  // past its last change
        ASSERT_NE(*code, 1u) << "failed instead: " << killed.Stderr();
        EXPECT_EQ(killed.Stderr(), "");
        ASSERT_FALSE(ApplicationStarted());

        const Snapshot app = TakeSnapshot(at_.app, {L"Update", L"started.txt"});
        if (fs::exists(committed)) {
            ASSERT_EQ(app, newApp) << "committed before every file was in place";
        } else if (fs::exists(journal)) {
            // Part-way: some files swapped, none lost or doubled; the next run puts it right.
            ASSERT_EQ(Contents(TakeSnapshot(at_.app, {L"started.txt"})), everyFile);
            cutInsideAnExchange = cutInsideAnExchange || AnyNameMissing(oldApp, app);
        } else if (app == oldApp) {
            ASSERT_EQ(TakeSnapshot(at_.update), wholeUpdate) << "the update is not whole beside the old version";
        } else {
            ASSERT_EQ(app, newApp) << "neither the old version nor the new one, and no journal";
        }

        UpdaterRun next = RunOnApplication();
        ASSERT_EQ(next.Wait(30s), 0u) << next.Stderr();
        ASSERT_TRUE(WaitForStart()) << "the next run did not start the application";
        EndStartedApplications();
        ASSERT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), newTree);

        RemoveTree(at_.app);
        WriteOldVersion(at_.app);
        WriteUpdate(at_.update);
    }
    // Each of the five files takes at least one change, the journal another.
    EXPECT_GT(killAt, 6) << "the kill switch stopped too few changes";
    // A replaced file's exchange is three renames; only a kill between them tries the
    // recovery of a half-done one.
    EXPECT_TRUE(cutInsideAnExchange) << "no kill fell between the renames of an exchange";
    ASSERT_TRUE(WaitForStart()) << "the run that was not killed did not start the application";
    EXPECT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), newTree);
}

// A run killed before each of its changes, then its whole folder moved or copied away:
// each is put right where it now is, files known by their index when moved and by size
// and time when copied.

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            CopyTree(entry.path(), target);
        } else {
            ASSERT_TRUE(::CopyFileW(entry.path().c_str(), target.c_str(), TRUE));  // attributes kept
        }
    }
}

struct RelocationCase {
    const char* name;
    bool copy;
};

void PrintTo(const RelocationCase& row, std::ostream* out) { *out << row.name; }

class RelocatedTreeTest : public UpdaterE2eTest, public ::testing::WithParamInterface<RelocationCase> {};

TEST_P(RelocatedTreeTest, KilledThenRelocatedEndsNew) {
    const fs::path moved = at_.root / L"moved";
    const Snapshot newTree = Expected(WriteNewVersion);
    const auto runOn = [&](const fs::path& app, std::vector<std::wstring> environment = {}) {
        return Run({(app / L"Corvane.exe").wstring()}, std::move(environment));
    };
    int killAt = 1;
    for (; killAt <= 100; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        RemoveTree(moved);
        RemoveTree(at_.app);
        WriteOldVersion(at_.app);
        WriteUpdate(at_.update);
        UpdaterRun killed = runOn(at_.app, {L"PATCHRUNNER_KILL_BEFORE_CHANGE=" + std::to_wstring(killAt)});
        const std::optional<DWORD> code = killed.Wait(30s);
        ASSERT_TRUE(code) << "did not end";
        if (*code == 0) break;  // past its last change
        ASSERT_NE(*code, 1u) << killed.Stderr();

        if (!GetParam().copy) {
            ASSERT_TRUE(::MoveFileW(at_.app.c_str(), moved.c_str()));
            UpdaterRun next = runOn(moved);
            ASSERT_EQ(next.Wait(30s), 0u) << next.Stderr();
            ASSERT_TRUE(WaitForStart(moved));
            EndStartedApplications();
            ASSERT_EQ(TakeSnapshot(moved, {L"started.txt"}), newTree);
            ASSERT_FALSE(fs::exists(at_.app));
            continue;
        }
        // The copy carries the journal and its mark, and is put right on its own; the
        // original by its own next run.
        CopyTree(at_.app, moved);
        UpdaterRun onCopy = runOn(moved);
        ASSERT_EQ(onCopy.Wait(30s), 0u) << onCopy.Stderr();
        ASSERT_TRUE(WaitForStart(moved));
        EndStartedApplications();
        ASSERT_EQ(TakeSnapshot(moved, {L"started.txt"}), newTree);
        UpdaterRun onOriginal = runOn(at_.app);
        ASSERT_EQ(onOriginal.Wait(30s), 0u) << onOriginal.Stderr();
        ASSERT_TRUE(WaitForStart());
        EndStartedApplications();
        ASSERT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), newTree);
    }
    EXPECT_GT(killAt, 6) << "the kill switch stopped too few changes";
    ASSERT_TRUE(WaitForStart());
    EndStartedApplications();
    RemoveTree(moved);
}

INSTANTIATE_TEST_SUITE_P(Rows, RelocatedTreeTest,
                         ::testing::Values(RelocationCase{"moved", false}, RelocationCase{"copied", true}),
                         patchrunner::test::RowName());

// A file saved again in the application folder after a kill (beside it, then renamed
// over it): where the update's own file still lies in the update folder, the saved one
// counts as the old version and the update replaces it; where the update's file had been
// renamed into its place, the next run would lose one of the two and fails naming it.
struct SavedAgainCase {
    const char* name;
    int killAt;
    const wchar_t* file;
    bool refused;
};

void PrintTo(const SavedAgainCase& row, std::ostream* out) { *out << row.name; }

class SavedAgainTest : public UpdaterE2eTest, public ::testing::WithParamInterface<SavedAgainCase> {};

TEST_P(SavedAgainTest, IsReplacedByTheUpdateOrTheRunFailsNamingIt) {
    RemoveTree(at_.app);
    WriteOldVersion(at_.app);
    WriteUpdate(at_.update);
    UpdaterRun killed = RunOnApplication({L"PATCHRUNNER_KILL_BEFORE_CHANGE=" + std::to_wstring(GetParam().killAt)});
    const std::optional<DWORD> code = killed.Wait(30s);
    ASSERT_TRUE(code && *code != 0 && *code != 1) << killed.Stderr();
    const fs::path target = at_.app / GetParam().file;
    const fs::path beside = target.wstring() + L".t";
    WriteFile(beside, "saved again");
    ASSERT_TRUE(::MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    const Snapshot touched = TakeSnapshot(at_.root);

    UpdaterRun next = RunOnApplication();
    if (GetParam().refused) {
        ASSERT_EQ(next.Wait(30s), 1u) << next.Stderr();
        EXPECT_NE(next.Stderr().find(messages::kFileChanged), std::string::npos) << next.Stderr();
        EXPECT_NE(next.Stderr().find(": " + Narrow(target.wstring()) + ": "), std::string::npos) << next.Stderr();
        EXPECT_EQ(TakeSnapshot(at_.root), touched) << "the failed run changed something";
        EXPECT_FALSE(ApplicationStarted());
        return;
    }
    Succeeded(next);
    EndStartedApplications();
    EXPECT_EQ(TakeSnapshot(at_.app, {L"started.txt"}), Expected(WriteNewVersion));
}

// The journal and the mark are the first two changes; the top folder's files take the
// next four (an exchange of three renames for a.txt, one rename for new.txt).
INSTANTIATE_TEST_SUITE_P(
    Rows, SavedAgainTest,
    ::testing::Values(SavedAgainCase{"saved_before_its_exchange", 3, L"lib\\c.dll", false},
                      SavedAgainCase{"made_where_only_the_update_has_one", 3, L"plugins\\p.dll", false},
                      SavedAgainCase{"saved_after_the_update_took_its_place", 7, L"a.txt", true}),
    patchrunner::test::RowName());

// Reparse points are moved and removed as themselves, never followed.

struct LinkCase {
    const char* name;
    LinkKind kind;
};

// Why a row cannot be set up here: no such link is made, or (for the rows where the run
// moves or removes it) Windows calls do not change a link as itself.
std::optional<std::string> LinkUnavailable(LinkKind kind, const fs::path& link, const fs::path& target) {
    if (auto reason = WhyNoLink(kind, link, target)) return reason;
    if (const auto reason = WhyLinksAreNotChangedAsThemselves())
        return "this system moves and removes no link as itself: " + *reason;
    return std::nullopt;
}

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class LinkInUpdateTest : public UpdaterE2eTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInUpdateTest, IsMovedAsItselfAndWhatItPointsToIsUntouched) {
    const bool file = GetParam().kind == LinkKind::FileSymlink;
    const fs::path target = at_.outside / (file ? L"target.dll" : L"plugins");
    if (file) {
        WriteFile(target, "outside", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    } else {
        WriteFile(target / L"p.dll", "outside plugin", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }
    WriteFile(at_.update / L"a.txt", "new a");
    if (const auto reason = LinkUnavailable(GetParam().kind, at_.update / L"linked", target)) GTEST_SKIP() << *reason;

    EXPECT_EQ(RunSucceedingOutsideUntouched(), (Snapshot{"Update\\", "a.txt = new a", "linked -> link"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkInUpdateTest,
                         ::testing::Values(LinkCase{"file_symlink", LinkKind::FileSymlink},
                                           LinkCase{"folder_symlink", LinkKind::FolderSymlink},
                                           LinkCase{"junction", LinkKind::Junction}),
                         patchrunner::test::RowName());

// A link where the update needs a folder fails the run: FailedRunTest.

class LinkInApplicationTest : public UpdaterE2eTest, public ::testing::WithParamInterface<LinkCase> {};

// The link becomes a backup in the update folder, whose removal must not empty its target.
TEST_P(LinkInApplicationTest, ReplacedByAFileIsRemovedAsItselfWithTheUpdateFolder) {
    WriteFile(at_.outside / L"lib" / L"core.dll", "outside core", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteFile(at_.update / L"lib", "a file now");
    if (const auto reason = LinkUnavailable(GetParam().kind, at_.app / L"lib", at_.outside / L"lib"))
        GTEST_SKIP() << *reason;

    EXPECT_EQ(RunSucceedingOutsideUntouched(), (Snapshot{"Update\\", "lib = a file now"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkInApplicationTest,
                         ::testing::Values(LinkCase{"folder_symlink", LinkKind::FolderSymlink},
                                           LinkCase{"junction", LinkKind::Junction}),
                         patchrunner::test::RowName());

}  // namespace
}  // namespace patchrunner::windows
