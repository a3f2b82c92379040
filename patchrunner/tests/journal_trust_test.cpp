// The journal a killed run leaves is acted on only when it is well-formed and its mark
// stands in the update folder: forged or foreign journals change nothing anywhere, and a
// tree that was moved or copied after a kill ends new, as the original does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_lock.h"
#include "child_process.h"
#include "errors.h"
#include "failure_check.h"
#include "killed_run.h"
#include "move_journal.h"
#include "move_plan.h"
#include "row_name.h"
#include "test_support.h"
#include "updater_run.h"

namespace patchrunner {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFile;
using Snapshot = std::vector<std::string>;
namespace fs = std::filesystem;

void WriteOldVersion(const fs::path& app) {
    WriteFile(app / "corvane", "old program", 0755);
    WriteFile(app / "a.txt", "old a");
    WriteFile(app / "b.txt", "old b");
    WriteFile(app / "lib/c.so", "old c");
    WriteFile(app / "keep.txt", "kept");
}

void WriteUpdate(const fs::path& update) {
    WriteFile(update / "a.txt", "new a");
    WriteFile(update / "b.txt", "new b");
    WriteFile(update / "lib/c.so", "new c");
    WriteFile(update / "lib/d.so", "new d");
    fs::create_directories(update / "empty");
}

void WriteNewVersion(const fs::path& app) {
    WriteFile(app / "corvane", "old program", 0755);
    WriteFile(app / "a.txt", "new a");
    WriteFile(app / "b.txt", "new b");
    WriteFile(app / "lib/c.so", "new c");
    WriteFile(app / "lib/d.so", "new d");
    WriteFile(app / "keep.txt", "kept");
    fs::create_directories(app / "empty");
    fs::create_directories(app / "Update");
}

/// A whole run on the application in `app`.
void RunOn(const fs::path& app, const fs::path& lockFolder) {
    RunUpdater((app / "corvane").string(), test::RunSettingsWithoutApplication(lockFolder / "no-application.lock"));
}

/// The same run in a child process killed with SIGKILL before change `killAt` (0: never).
int RunInChild(const fs::path& app, const fs::path& lockFolder, int killAt) {
    return test::RunKilledBeforeChange(app / "corvane",
                                       test::RunSettingsWithoutApplication(lockFolder / "no-application.lock"), killAt);
}

fs::path JournalOf(const fs::path& app) { return app / "Update/.patchrunner-journal"; }

/// The plan of a move from `source` to `destination` as a run would journal it.
MovePlan PlanOf(const fs::path& source, const fs::path& destination) {
    return PlanMove(source.string(), "*.*", destination.string(), true);
}

struct Folders {
    fs::path root, app, update, outside;
};

struct ForgedCase {
    const char* name;
    /// Writes a journal into the application's "Update" from the folders as they are.
    std::function<void(const Folders&)> forge;
    std::string message;  ///< how the failure begins
};

class ForgedJournalTest : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedJournalTest, ChangesNothingAndFailsNamingTheJournal) {
    const TempDir dir;
    const Folders at{dir.Path(), dir / "app", dir / "app/Update/Corvane", dir / "outside"};
    WriteOldVersion(at.app);
    WriteUpdate(at.update);
    WriteFile(at.outside / "precious.txt", "precious");
    WriteFile(at.outside / "a.txt", "outside a");
    WriteFile(at.outside / "lib/c.so", "outside c");
    fs::create_directories(at.outside / "empty");
    WriteUpdate(at.outside / "Update/Corvane");
    GetParam().forge(at);
    const Snapshot before = TreeSnapshot(dir.Path());

    const auto failure = test::FailureOf([&] { RunOn(at.app, at.root); });
    ASSERT_TRUE(failure) << "the run went on";
    EXPECT_EQ(failure->kind(), "EInOutError");
    EXPECT_TRUE(std::string(failure->what()).starts_with(GetParam().message)) << failure->what();
    EXPECT_EQ(failure->path(), JournalOf(at.app).string());
    EXPECT_EQ(TreeSnapshot(dir.Path()), before) << "the journal was acted on";
}

void WriteJournal(const Folders& at, const MovePlan& plan) { move_journal::Write(JournalOf(at.app).string(), plan); }

MovePlan OwnPlan(const Folders& at) { return PlanOf(at.update, at.app); }

// The first file of the top folder renamed, or a folder added, as an editor of the journal would.
std::function<void(const Folders&)> WithFileName(std::string name) {
    return [name](const Folders& at) {
        MovePlan plan = OwnPlan(at);
        plan.folders.front().files.front().name = name;
        WriteJournal(at, plan);
    };
}

std::function<void(const Folders&)> WithFolder(std::string relative) {
    return [relative](const Folders& at) {
        MovePlan plan = OwnPlan(at);
        PlannedFolder folder;
        folder.relative = relative;
        folder.name = fs::path(relative).filename().string();
        folder.depth = 1;
        folder.create = true;
        plan.folders.push_back(folder);
        WriteJournal(at, plan);
    };
}

const std::string kMalformed = "ジャーナルを読み取れません";
const std::string kForeign = "ジャーナルは別のフォルダーのものです";

INSTANTIATE_TEST_SUITE_P(
    Rows, ForgedJournalTest,
    ::testing::Values(
        // Its mark lies in the other update folder.
        ForgedCase{"another_folder_as_source",
                   [](const Folders& at) { WriteJournal(at, PlanOf(at.outside / "Update/Corvane", at.app)); },
                   kForeign},
        // Downloaded again after a kill: the backups in it are gone with the old folder.
        ForgedCase{"update_folder_replaced_after_a_kill",
                   [](const Folders& at) {
                       ASSERT_EQ(RunInChild(at.app, at.root, 4), 128 + SIGKILL);
                       fs::remove_all(at.update);
                       WriteUpdate(at.update);
                   },
                   kForeign},
        ForgedCase{"mark_of_another_run",
                   [](const Folders& at) {
                       ASSERT_EQ(RunInChild(at.app, at.root, 4), 128 + SIGKILL);
                       int marks = 0;
                       for (const auto& entry : fs::directory_iterator(at.update))
                           if (entry.path().filename().string().ends_with("-mark")) {
                               fs::remove(entry.path());
                               WriteFile(entry.path(), "patchrunner mark 12345\n");
                               ++marks;
                           }
                       ASSERT_EQ(marks, 1);
                   },
                   kForeign},
        ForgedCase{"dot_dot_file_name", WithFileName("../../outside/precious.txt"), kMalformed},
        ForgedCase{"dot_dot_alone", WithFileName(".."), kMalformed},
        ForgedCase{"absolute_file_name",
                   [](const Folders& at) { WithFileName((at.outside / "precious.txt").string())(at); }, kMalformed},
        ForgedCase{"folder_entry_elsewhere", WithFolder("../../outside/empty"), kMalformed},
        ForgedCase{"folder_entry_out_of_order", WithFolder("lib/x"), kMalformed},
        ForgedCase{"truncated_file",
                   [](const Folders& at) {
                       WriteJournal(at, OwnPlan(at));
                       const std::string text = ReadFile(JournalOf(at.app));
                       fs::remove(JournalOf(at.app));
                       WriteFile(JournalOf(at.app), text.substr(0, text.rfind("F ")));
                   },
                   kMalformed},
        ForgedCase{"copied_from_another_application",
                   [](const Folders& at) {
                       const fs::path other = at.root / "other";
                       WriteOldVersion(other);
                       WriteUpdate(other / "Update/Corvane");
                       ASSERT_EQ(RunInChild(other, at.root, 3), 128 + SIGKILL);
                       fs::copy_file(JournalOf(other), JournalOf(at.app));
                   },
                   kForeign}),
    test::RowName());

// A run killed before each of its changes, then its whole tree moved or copied away: the
// journal and its mark go with it, and the files are known again by identity (moved) or
// by size and time (copied).
struct Relocation {
    const char* name;
    bool copy;  // cp -a: new identities; mv: the same ones at a new path
};

class RelocatedTreeTest : public ::testing::TestWithParam<Relocation> {};

TEST_P(RelocatedTreeTest, KilledAtAnyChangeThenRelocatedEndsNew) {
    const TempDir dir;
    const fs::path app = dir / "app", moved = dir / "elsewhere";
    const TempDir expected;
    WriteNewVersion(expected / "app");
    const Snapshot newApp = TreeSnapshot(expected / "app");

    int killAt = 1;
    for (; killAt < 100; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        fs::remove_all(app);
        fs::remove_all(moved);
        WriteOldVersion(app);
        WriteUpdate(app / "Update/Corvane");
        const int first = RunInChild(app, dir.Path(), killAt);
        if (first == 0) break;  // past the last change
        ASSERT_EQ(first, 128 + SIGKILL);

        if (!GetParam().copy) {
            fs::rename(app, moved);
            // Recovered in place, at the new path.
            ASSERT_EQ(RunInChild(moved, dir.Path(), 0), 0);
            ASSERT_EQ(TreeSnapshot(moved), newApp);
            ASSERT_FALSE(fs::exists(app));
            continue;
        }
        ASSERT_EQ(std::system(("cp -a " + app.string() + " " + moved.string()).c_str()), 0);
        // The copy is put right on its own, and the original by its own next run.
        ASSERT_EQ(RunInChild(moved, dir.Path(), 0), 0);
        ASSERT_EQ(TreeSnapshot(moved), newApp);
        ASSERT_EQ(RunInChild(app, dir.Path(), 0), 0);
        ASSERT_EQ(TreeSnapshot(app), newApp);
    }
    EXPECT_GT(killAt, 8) << "too few changes were seen for this tree";
}

INSTANTIATE_TEST_SUITE_P(Rows, RelocatedTreeTest,
                         ::testing::Values(Relocation{"moved_with_mv", false}, Relocation{"copied_with_cp_a", true}),
                         test::RowName());

}  // namespace
}  // namespace patchrunner
