// A run killed inside the exchange of one file, on the move's way forward or on the
// rollback's way back, and put right by the next run from the journal: the core's
// recovery over the Windows exchange of three renames, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "../../tests/failure_check.h"
#include "../../tests/row_name.h"
#include "errors.h"
#include "messages.h"
#include "move_directory.h"
#include "move_journal.h"
#include "move_transaction.h"
#include "platform_files.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner {
namespace {

namespace fs = std::filesystem;
using windows::Narrow;

std::string U8(const fs::path& path) { return Narrow(path.wstring()); }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

platform::FileId IdOf(const fs::path& path) {
    platform::OsError error;
    const platform::EntryInfo info = platform::LookAt(U8(path), error);
    EXPECT_FALSE(error) << platform::SystemText(error);
    return info.id;
}

/// "name [R] [H] = content" for each entry of `folder`, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> lines;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
        std::string line = Narrow(entry.path().filename().wstring());
        if (attributes & FILE_ATTRIBUTE_READONLY) line += " [R]";
        if (attributes & FILE_ATTRIBUTE_HIDDEN) line += " [H]";
        lines.push_back(line + " = " + Read(entry.path()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Rename {
    fs::path from, to;
};

// An exchange of `from` with the entry at `to`, as the Windows layer makes it: `to` goes
// aside under the swap name in its own folder, `from` takes its place, and what went
// aside takes the place of `from`.
std::array<Rename, 3> ExchangeSteps(const fs::path& from, const fs::path& to) {
    const fs::path swap = to.parent_path() / L".patchrunner-0-swap";
    return {Rename{to, swap}, Rename{from, to}, Rename{swap, from}};
}

struct InterruptedCase {
    const char* name;
    bool copied;  ///< across volumes: the copy waits beside the target before it is swapped in
    int forward;  ///< renames of the move's exchange done
    int back;     ///< then renames of the rollback's exchange done (after all three forward)
};

void PrintTo(const InterruptedCase& row, std::ostream* out) { *out << row.name; }

template <class Param>
class TempTreeTest : public ::testing::TestWithParam<Param> {
protected:
    // A read-only file would outlast the temp folder's removal.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path(), ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    windows::test::TempFolder temp_;
};

FileStamp StampOf(const fs::path& path) {
    platform::OsError error;
    const platform::EntryInfo info = platform::LookAt(U8(path), error);
    EXPECT_FALSE(error) << platform::SystemText(error);
    return {info.id, info.size, info.modified};
}

/// One file of the update, "new", that replaces one of the application, "old", below `root`.
struct OneFileUpdate {
    explicit OneFileUpdate(const fs::path& root)
        : update(root / L"update"), app(root / L"app"), journal(root / L".patchrunner-journal"),
          source(update / L"x.dll"), target(app / L"x.dll") {
        fs::create_directories(update);
        fs::create_directories(app);
        std::ofstream(source, std::ios::binary) << "new";
        std::ofstream(target, std::ios::binary) << "old";
    }

    /// The plan of the move, with the files' identities as they are now.
    MovePlan Plan(bool copied) const {
        MovePlan plan;
        plan.source = U8(update);
        plan.destination = U8(app);
        plan.runTag = 0x5eed;
        PlannedFolder folder;
        folder.copy = copied;
        folder.files.push_back(PlannedFile{"x.dll", StampOf(source), StampOf(target)});
        plan.folders.push_back(folder);
        return plan;
    }

    fs::path update, app, journal, source, target;
};

class InterruptedExchangeTest : public TempTreeTest<InterruptedCase> {};

TEST_P(InterruptedExchangeTest, RecoveryPutsTheOldFileBackAndLeavesTheUpdateWhole) {
    const InterruptedCase& row = GetParam();
    const OneFileUpdate files(temp_.path());
    const auto& [update, app, journal, source, target] = files;
    const fs::path staged = app / L".patchrunner-0-staged-0";
    // The copy keeps the attributes, and a read-only copy must still be removable.
    ASSERT_TRUE(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::vector<std::string> oldApp = Listing(app);
    const std::vector<std::string> wholeUpdate = Listing(update);
    const platform::FileId oldId = IdOf(target);
    const platform::FileId newId = IdOf(source);

    move_journal::Write(U8(journal), files.Plan(row.copied));

    // Forward the new file takes the target's place; back the backup takes it again.
    std::array<Rename, 3> forward, back;
    if (row.copied) {
        ASSERT_TRUE(::CopyFileW(source.c_str(), staged.c_str(), TRUE));
        forward = ExchangeSteps(staged, target);
        back = ExchangeSteps(target, staged);
    } else {
        forward = ExchangeSteps(source, target);
        back = ExchangeSteps(target, source);
    }
    for (int i = 0; i < row.forward; ++i) ASSERT_TRUE(::MoveFileExW(forward[i].from.c_str(), forward[i].to.c_str(), 0));
    for (int i = 0; i < row.back; ++i) ASSERT_TRUE(::MoveFileExW(back[i].from.c_str(), back[i].to.c_str(), 0));

    EXPECT_EQ(RecoverInterruptedMove(U8(update), U8(app), MoveOptions{U8(journal)}), Recovery::RolledBack);

    EXPECT_EQ(Listing(app), oldApp);
    EXPECT_EQ(Listing(update), wholeUpdate);
    EXPECT_EQ(IdOf(target), oldId);
    EXPECT_EQ(IdOf(source), newId);
    for (const wchar_t* suffix : {L"", L".partial", L".committed", L".done"})
        EXPECT_FALSE(fs::exists(journal.wstring() + suffix)) << "journal" << Narrow(suffix) << " left";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InterruptedExchangeTest,
    ::testing::Values(InterruptedCase{"renamed_forward_before_any_rename", false, 0, 0},
                      InterruptedCase{"renamed_forward_target_set_aside", false, 1, 0},
                      InterruptedCase{"renamed_forward_new_file_in_place", false, 2, 0},
                      InterruptedCase{"renamed_forward_exchange_done", false, 3, 0},
                      InterruptedCase{"renamed_back_backup_set_aside", false, 3, 1},
                      InterruptedCase{"renamed_back_new_file_returned", false, 3, 2},
                      InterruptedCase{"renamed_back_exchange_done", false, 3, 3},
                      InterruptedCase{"copied_forward_before_any_rename", true, 0, 0},
                      InterruptedCase{"copied_forward_target_set_aside", true, 1, 0},
                      InterruptedCase{"copied_forward_copy_in_place", true, 2, 0},
                      InterruptedCase{"copied_forward_exchange_done", true, 3, 0},
                      InterruptedCase{"copied_back_backup_set_aside", true, 3, 1},
                      InterruptedCase{"copied_back_copy_set_back", true, 3, 2},
                      InterruptedCase{"copied_back_exchange_done", true, 3, 3}),
    patchrunner::test::RowName());

// The real run, not a replay: the move fails once the new file is in place (so that its
// rollback runs), and is frozen before its n-th change, for n = 1, 2, ... until a run is
// no longer frozen: before the journal, inside the move's exchange, inside the
// rollback's. While it stands still, as a killed run would, the next run's recovery must
// bring back the old file; released, the frozen run stops there, and its own rollback
// must find nothing left to undo.
class StoppedRollbackTest : public TempTreeTest<bool> {};

TEST_P(StoppedRollbackTest, EveryStopIsPutRightByTheNextRun) {
    const bool copied = GetParam();
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("frozen before change " + std::to_string(stopAt));
        const OneFileUpdate files(temp_.path() / std::to_wstring(stopAt));
        const auto& [update, app, journal, source, target] = files;
        ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        const std::vector<std::string> oldApp = Listing(app);
        const std::vector<std::string> wholeUpdate = Listing(update);
        const platform::FileId oldId = IdOf(target);
        const MovePlan plan = files.Plan(copied);

        const windows::UniqueHandle frozen(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const windows::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const windows::UniqueHandle finished(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        int changes = 0;
        bool failed = false;
        const auto hook = [&] {
            if (++changes == stopAt) {
                ::SetEvent(frozen.Get());
                ::WaitForSingleObject(release.Get(), INFINITE);
                throw std::runtime_error("killed");  // a killed run goes no further
            }
            // The new file stands at the target and nothing waits aside: the move is done
            // with it, and fails now, before it is marked complete.
            if (!failed && Read(target) == "new" && !fs::exists(app / L".patchrunner-0-swap")) {
                failed = true;
                throw std::runtime_error("injected failure");
            }
        };
        std::thread run([&] {
            try {
                CarryOut(plan, MoveOptions{U8(journal), hook});
                ADD_FAILURE() << "the injected failure did not happen";
            } catch (const std::runtime_error&) {
            }
            ::SetEvent(finished.Get());
        });
        const HANDLE either[] = {frozen.Get(), finished.Get()};
        const bool stopped = ::WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
        if (stopped) {
            try {
                EXPECT_NE(RecoverInterruptedMove(U8(update), U8(app), MoveOptions{U8(journal)}), Recovery::Finished);
            } catch (const Exception& failure) {
                ADD_FAILURE() << "recovery failed: " << failure.what() << " at " << failure.path();
            }
            EXPECT_EQ(Listing(app), oldApp);
            EXPECT_EQ(Listing(update), wholeUpdate);
        }
        ::SetEvent(release.Get());
        run.join();

        EXPECT_EQ(Listing(app), oldApp);
        EXPECT_EQ(Listing(update), wholeUpdate);
        EXPECT_EQ(IdOf(target), oldId);
        for (const wchar_t* suffix : {L"", L".partial", L".committed", L".done"})
            EXPECT_FALSE(fs::exists(journal.wstring() + suffix)) << "journal" << Narrow(suffix) << " left";
        if (!stopped) {
            EXPECT_TRUE(failed);
            // The rollback's renames were reached too: they come after the move's.
            EXPECT_GT(stopAt, copied ? 6 : 5);
            break;
        }
        if (::testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, StoppedRollbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "copied" : "renamed";
                         });

// A journal that is not well-formed, or not of these folders, is not acted on: nothing
// changes here or elsewhere, and the journal stays.
struct ForgedCase {
    const char* name;
    std::function<void(MovePlan&, const fs::path& outside)> forge;
    bool truncated = false;
    const std::string& message;
};

void PrintTo(const ForgedCase& row, std::ostream* out) { *out << row.name; }

class ForgedJournalTest : public TempTreeTest<ForgedCase> {};

TEST_P(ForgedJournalTest, IsRefusedAndChangesNothing) {
    const OneFileUpdate files(temp_.path());
    const fs::path outside = temp_.path() / L"outside";
    fs::create_directories(outside);
    std::ofstream(outside / L"x.dll", std::ios::binary) << "outside";
    MovePlan plan = files.Plan(false);
    GetParam().forge(plan, outside);
    move_journal::Write(U8(files.journal), plan);
    if (GetParam().truncated) {
        const std::string text = Read(files.journal);
        std::ofstream(files.journal, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() - 2);
    }
    // Killed inside the exchange: the old file waits under the swap name.
    ASSERT_TRUE(::MoveFileExW(files.target.c_str(), (files.app / L".patchrunner-0-swap").c_str(), 0));
    const auto before = std::make_tuple(Listing(files.app), Listing(files.update), Listing(outside), Read(files.journal));

    const auto failure = test::FailureOf(
        [&] { RecoverInterruptedMove(U8(files.update), U8(files.app), MoveOptions{U8(files.journal)}); });
    ASSERT_TRUE(failure) << "the journal was acted on";
    EXPECT_EQ(failure->kind(), "EInOutError");
    EXPECT_TRUE(std::string(failure->what()).starts_with(GetParam().message)) << failure->what();
    EXPECT_EQ(failure->path(), U8(files.journal));
    EXPECT_EQ(std::make_tuple(Listing(files.app), Listing(files.update), Listing(outside), Read(files.journal)), before);
}

void Rename(MovePlan& plan, std::string name) { plan.folders.front().files.front().name = std::move(name); }

INSTANTIATE_TEST_SUITE_P(
    Rows, ForgedJournalTest,
    ::testing::Values(
        // Its mark went to the other folder: this update folder holds none.
        ForgedCase{"journal_of_another_update_folder",
                   [](MovePlan& plan, const fs::path& outside) { plan.source = U8(outside); }, false,
                   messages::kJournalForeign},
        ForgedCase{"dot_dot_name", [](MovePlan& plan, const fs::path&) { Rename(plan, "..\\outside\\x.dll"); },
                   false, messages::kJournalMalformed},
        ForgedCase{"forward_slash_name", [](MovePlan& plan, const fs::path&) { Rename(plan, "../outside/x.dll"); },
                   false, messages::kJournalMalformed},
        ForgedCase{"absolute_name",
                   [](MovePlan& plan, const fs::path& outside) { Rename(plan, U8(outside / L"x.dll")); }, false,
                   messages::kJournalMalformed},
        ForgedCase{"stream_name", [](MovePlan& plan, const fs::path&) { Rename(plan, "x.dll:stream"); }, false,
                   messages::kJournalMalformed},
        ForgedCase{"dot_dot_with_a_trailing_blank", [](MovePlan& plan, const fs::path&) { Rename(plan, ".. "); },
                   false, messages::kJournalMalformed},
        ForgedCase{"truncated", [](MovePlan&, const fs::path&) {}, true, messages::kJournalMalformed}),
    patchrunner::test::RowName());

// The move's own names must fit as well as the files': a file that fits beside one that
// would not (the old file's waiting name) is refused before anything changes, rather
// than failing halfway on a system that keeps to 260 characters.
TEST(MoveChecks, TheWaitingNameOfAnExchangeMustFitBeforeAnythingChanges) {
    const windows::test::TempFolder temp;
    // 245 characters: the folder (< 248) and "x.dll" in it (251) fit, ".patchrunner-0-swap" (265) does not.
    const fs::path app = temp.path() / std::wstring(244 - temp.path().wstring().size(), L'a');
    ASSERT_EQ(app.wstring().size(), 245u);
    const OneFileUpdate files(temp.path());
    fs::create_directories(app);
    fs::rename(files.target, app / L"x.dll");
    const auto failure = test::FailureOf([&] { MoveDirectoryFiles(U8(files.update), "*.*", U8(app), true); });
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_EQ(failure->kind(), "EPathTooLongException");
    EXPECT_EQ(failure->path(), U8(app / L".patchrunner-0-swap"));
    EXPECT_EQ(Read(app / L"x.dll"), "old");
    EXPECT_EQ(Read(files.source), "new");
}

}  // namespace
}  // namespace patchrunner
