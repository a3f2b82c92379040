// The entries a run makes for itself (staged copies, the waiting name of an exchange)
// never take a name the application or the update uses, and a rollback removes nothing
// of theirs. The update lies on another file system (a tmpfs at "Update"), so every file
// is copied beside its target first.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_lock.h"
#include "errors.h"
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

// Each name is written both at the top and in lib, with contents starting "app's own" or
// "update's". The test tells these files from leftover backups by those words.
struct NamesCase {
    const char* name;
    std::vector<std::string> appFiles;     ///< the application's own, never touched
    std::vector<std::string> updateFiles;  ///< the update's, installed like any other
};

// SetUp mounts before WriteTrees writes, so the update lands on the tmpfs. TearDown runs before
// dir_ is destroyed, which detaches the mount first.
class WorkingNamesTest : public ::testing::TestWithParam<NamesCase> {
protected:
    void SetUp() override {
        fs::create_directories(app_ / "Update");
        if (::mount("tmpfs", (app_ / "Update").c_str(), "tmpfs", 0, "size=1m,mode=755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // Stays false when the mount is refused: GTEST_SKIP returns from SetUp, yet TearDown still
        // runs and must not unmount what was never mounted.
        mounted_ = true;
    }

    void TearDown() override {
        if (mounted_) ::umount2((app_ / "Update").c_str(), MNT_DETACH);
    }

    void WriteTrees() {
        for (const fs::path& folder : {app_, app_ / "lib"}) {
            for (const std::string& name : GetParam().appFiles) WriteFile(folder / name, "app's own " + name);
            // The relative path is "." for app_ and "lib" for app_/lib, so the names land in
            // update_ and update_/lib.
            for (const std::string& name : GetParam().updateFiles) WriteFile(update_ / folder.lexically_relative(app_) / name, "update's " + name);
        }
        WriteFile(app_ / "corvane", "old program", 0755);
        WriteFile(app_ / "a.txt", "old a");
        WriteFile(app_ / "lib/b.so", "old b");
        WriteFile(update_ / "a.txt", "new a");
        WriteFile(update_ / "lib/b.so", "new b");
        WriteFile(update_ / "lib/c.so", "new c");
    }

    // Builds the wanted result by hand in a separate folder. The program keeps its old contents
    // because the update brings no corvane.
    Snapshot NewApp() const {
        const TempDir expected;
        const fs::path app = expected / "app";
        for (const fs::path& folder : {app, app / "lib"}) {
            for (const std::string& name : GetParam().appFiles) WriteFile(folder / name, "app's own " + name);
            for (const std::string& name : GetParam().updateFiles) WriteFile(folder / name, "update's " + name);
        }
        WriteFile(app / "corvane", "old program", 0755);
        WriteFile(app / "a.txt", "new a");
        WriteFile(app / "lib/b.so", "new b");
        WriteFile(app / "lib/c.so", "new c");
        return TreeSnapshot(app);
    }

    void Run(std::function<void()> beforeChange) {
        RunSettings settings;
        settings.lookAtApplication = [lock = (dir_ / "no-application.lock").string()] {
            return ProbeApplication(lock);
        };
        settings.pause = std::chrono::milliseconds(0);
        settings.beforeChange = std::move(beforeChange);
        RunUpdater((app_ / "corvane").string(), settings);
    }

    // Declaration order matters, as each path is initialised from the member above it.
    TempDir dir_;
    fs::path app_ = dir_ / "app";
    fs::path update_ = app_ / "Update/Corvane";
    bool mounted_ = false;
};

TEST_P(WorkingNamesTest, FailingAtAnyChangeKeepsTheirFilesAndTheNextRunInstallsTheUpdate) {
    const Snapshot newApp = NewApp();
    int failAt = 1;
    for (; failAt < 100; ++failAt) {
        SCOPED_TRACE("failing at change " + std::to_string(failAt));
        // Empties the folder inside the mount; the mount point itself is busy and cannot be
        // removed, so the loop below passes over it too.
        fs::remove_all(update_);
        for (const auto& entry : fs::directory_iterator(app_))
            if (entry.path().filename() != "Update") fs::remove_all(entry.path());
        WriteTrees();
        const Snapshot old = TreeSnapshot(app_);
        try {
            Run([remaining = failAt]() mutable {
                // With failAt 3 the count goes 2, 1, 0 and the third call throws; a later call
                // reaches -1 and passes.
                if (--remaining == 0) throw EInOutError("injected");
            });
            break;  // past the last change
        } catch (const EInOutError& failure) {
            ASSERT_STREQ(failure.what(), "injected");
        }
        const Snapshot left = TreeSnapshot(app_, {"Update"});
        // Two outcomes are allowed: everything as before, Update included, or the complete new
        // application with backups beside it.
        if (TreeSnapshot(app_) != old) {
            // Only once every file was in place; the next run deletes the backups.
            Snapshot withoutBackups = left;
            // A file named .patchrunner-swap holding "app's own .patchrunner-swap" stays in the
            // comparison, while a .patchrunner- entry holding "old a" is dropped.
            std::erase_if(withoutBackups, [](const std::string& entry) {
                return entry.find(".patchrunner-") != std::string::npos && entry.find("app's own") == std::string::npos &&
                       entry.find("update's") == std::string::npos;
            });
            ASSERT_EQ(withoutBackups, newApp);
        }
        // The hook no longer throws, so this run must finish from whichever state the failed one
        // left.
        ASSERT_NO_THROW(Run([] {}));
        ASSERT_EQ(TreeSnapshot(app_, {"Update"}), newApp);
    }
    // The loop ends one past the number of hook calls, so 9 or more proves that at least eight
    // changes were made to fail.
    EXPECT_GT(failAt, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkingNamesTest,
    ::testing::Values(NamesCase{"application_files_named_like_staged_copies",
                                {".patchrunner-staged-0", ".patchrunner-staged-1", ".patchrunner-0-staged-0",
                                 ".patchrunner-0-staged-1"},
                                {}},
                      NamesCase{"application_files_named_like_the_waiting_name",
                                {".patchrunner-swap", ".patchrunner-0-swap"},
                                {}},
                      NamesCase{"update_files_named_like_staged_copies",
                                {},
                                {".patchrunner-staged-1", ".patchrunner-0-staged-1", ".patchrunner-1-swap"}}),
    test::RowName());

}  // namespace
}  // namespace patchrunner
