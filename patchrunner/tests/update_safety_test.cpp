// What a failed or killed run leaves: the complete old version with the complete update
// beside it, or the complete new version, never a mix; and the next run finishes the job.
// Every change a run makes is a point where it is stopped, one after the other.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app_lock.h"
#include "child_process.h"
#include "errors.h"
#include "failure_check.h"
#include "killed_run.h"
#include "messages.h"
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

// The journal must carry any name the file system takes.
const std::string kOddName = "odd\nname\xff";

void WriteOldVersion(const fs::path& app) {
    WriteFile(app / "lib" / kOddName, "old odd");
    WriteFile(app / "corvane", "old program", 0755);
    WriteFile(app / "readme.txt", "old readme", 0444);
    WriteFile(app / "keep.txt", "kept");
    WriteFile(app / "lib/core.so", "old core", 0444);
    fs::create_symlink("core.so", app / "lib/current");
}

void WriteUpdate(const fs::path& update) {
    WriteFile(update / "lib" / kOddName, "new odd");
    WriteFile(update / "corvane", "new program", 0755);
    WriteFile(update / "readme.txt", "new readme");
    WriteFile(update / "lib/core.so", "new core");
    fs::create_symlink("core2.so", update / "lib/current");
    WriteFile(update / "lib/plugins/p.so", "plugin");
    WriteFile(update / "share/doc/a.txt", "a");
    fs::create_directories(update / "empty");
}

// Written by hand: the old version with the update laid over it, "Update" left empty.
void WriteNewVersion(const fs::path& app) {
    WriteFile(app / "lib" / kOddName, "new odd");
    WriteFile(app / "corvane", "new program", 0755);
    WriteFile(app / "readme.txt", "new readme");
    WriteFile(app / "keep.txt", "kept");
    WriteFile(app / "lib/core.so", "new core");
    fs::create_symlink("core2.so", app / "lib/current");
    WriteFile(app / "lib/plugins/p.so", "plugin");
    WriteFile(app / "share/doc/a.txt", "a");
    fs::create_directories(app / "empty");
    fs::create_directories(app / "Update");
}

// Backups of files copied from another file system stand beside them until the end; a run
// that failed after every file was in place leaves them for the next run to delete.
Snapshot WithoutBackups(Snapshot entries) {
    std::erase_if(entries, [](const std::string& entry) {
        return entry.find(".patchrunner-") != std::string::npos && entry.find("-staged-") != std::string::npos;
    });
    return entries;
}

struct Layout {
    const char* name;
    bool libOnAnotherFileSystem;  // its files are then copied, not renamed
    bool onFuse = false;          // the application folder on a file system without renameat2 flags
    bool updateBindMounted = false;  // "Update" a bind mount of a folder on the same disk: one device, two mounts
};

class InterruptedRunTest : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        fs::create_directories(app_);
        if (GetParam().onFuse) {
            fs::permissions(backing_.Path(), fs::perms(0755));  // the mount shows its mode
            if (const auto reason = test::MountFuse(backing_.Path(), app_)) GTEST_SKIP() << *reason;
            fused_ = true;
        }
        if (GetParam().libOnAnotherFileSystem) {
            fs::create_directories(app_ / "lib");
            if (::mount("tmpfs", (app_ / "lib").c_str(), "tmpfs", 0, "size=1m,mode=755") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs here";
            mounted_ = true;
        }
        if (GetParam().updateBindMounted) {
            fs::create_directories(app_ / "Update");
            fs::permissions(updateBacking_.Path(), fs::perms(0755));  // the mount shows its mode
            if (::mount(updateBacking_.Path().c_str(), (app_ / "Update").c_str(), nullptr, MS_BIND, nullptr) != 0)
                GTEST_SKIP() << "cannot bind-mount a folder here";
            bound_ = true;
        }
        WriteOldVersion(app_);
        WriteUpdate(app_ / "Update/Corvane");
        WriteFile(dir_ / "outside/precious.txt", "precious");
        oldTree_ = TreeSnapshot(dir_.Path());

        const TempDir expected;
        WriteNewVersion(expected / "app");
        WriteFile(expected / "outside/precious.txt", "precious");
        newTree_ = TreeSnapshot(expected.Path());
        newApp_ = TreeSnapshot(expected / "app", {"Update"});
    }

    void TearDown() override {
        if (bound_) ::umount2((app_ / "Update").c_str(), MNT_DETACH);
        if (mounted_) ::umount2((app_ / "lib").c_str(), MNT_DETACH);
        if (fused_) test::UnmountFuse(app_);
    }

    // The tree once the FUSE mount has heard every close: a file closed just
    // before it is removed stands under a ".fuse_hidden" name until its release
    // request arrives, which the kernel sends after close() has returned.
    Snapshot Settled() const {
        Snapshot tree = TreeSnapshot(dir_.Path());
        for (int wait = 0; wait < 500 && HasFuseHidden(tree); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            tree = TreeSnapshot(dir_.Path());
        }
        return tree;
    }

    static bool HasFuseHidden(const Snapshot& tree) {
        return std::any_of(tree.begin(), tree.end(),
                           [](const std::string& entry) { return entry.find(".fuse_hidden") != std::string::npos; });
    }

    // Back to the start for the next point; a mount point stays, its contents go.
    void ResetToOldVersion() {
        Settled();
        const auto isMountPoint = [&](const fs::path& name) {
            return (name == "lib" && mounted_) || (name == "Update" && bound_);
        };
        for (const auto& entry : fs::directory_iterator(app_))
            if (!isMountPoint(entry.path().filename())) fs::remove_all(entry.path());
        for (const char* mountPoint : {"lib", "Update"})
            if (isMountPoint(mountPoint))
                for (const auto& entry : fs::directory_iterator(app_ / mountPoint)) fs::remove_all(entry.path());
        WriteOldVersion(app_);
        WriteUpdate(app_ / "Update/Corvane");
        ASSERT_EQ(Settled(), oldTree_);
    }

    RunSettings Settings() const { return test::RunSettingsWithoutApplication(dir_ / "no-application.lock"); }

    /// A whole run in a child process, killed with SIGKILL before its change number
    /// `killAt` (0: never). Returns the child's exit code, or 128 + the signal.
    int RunInChild(int killAt) const { return test::RunKilledBeforeChange(app_ / "corvane", Settings(), killAt); }

    TempDir backing_;
    TempDir updateBacking_;
    TempDir dir_;
    fs::path app_ = dir_ / "app";
    bool mounted_ = false;
    bool fused_ = false;
    bool bound_ = false;
    Snapshot oldTree_, newTree_, newApp_;
};

TEST_P(InterruptedRunTest, KilledAtAnyChangeTheNextRunFinishes) {
    int killAt = 1;
    for (; killAt < 200; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        const int first = RunInChild(killAt);
        if (first == 0) break;  // past the last change
        ASSERT_EQ(first, 128 + SIGKILL);
        ASSERT_EQ(RunInChild(0), 0);
        ASSERT_EQ(Settled(), newTree_);
        ResetToOldVersion();
    }
    EXPECT_GT(killAt, 10) << "too few changes were seen for this tree";
    EXPECT_EQ(Settled(), newTree_);
}

TEST_P(InterruptedRunTest, FailingAtAnyChangeLeavesOldOrNew) {
    int failAt = 1;
    for (; failAt < 200; ++failAt) {
        SCOPED_TRACE("failing at change " + std::to_string(failAt));
        RunSettings settings = Settings();
        settings.beforeChange = [remaining = failAt]() mutable {
            if (--remaining == 0) throw EInOutError("injected");
        };
        try {
            RunUpdater((app_ / "corvane").string(), settings);
            break;  // past the last change
        } catch (const EInOutError& failure) {
            ASSERT_STREQ(failure.what(), "injected");
        }
        const Snapshot left = Settled();
        // Before every file was in place: the old version and the whole update. After:
        // the new version, whose backups the next run deletes.
        if (left != oldTree_) {
            ASSERT_EQ(WithoutBackups(TreeSnapshot(app_, {"Update"})), newApp_);
        }
        ASSERT_EQ(RunInChild(0), 0);
        ASSERT_EQ(Settled(), newTree_);
        ResetToOldVersion();
    }
    EXPECT_GT(failAt, 10);
    EXPECT_EQ(Settled(), newTree_);
}

// A file saved again in the application folder between a killed run and the next one
// (written beside and renamed over, as editors save), or made where only the update has
// one. While the update's own file lies in the update folder, the saved file counts as
// the old version and the update replaces it; once the update's file had been renamed
// into its place, the saved one took the place of the update's only copy, so the next
// run fails naming it and changes nothing; once the move was complete, it stays.
struct SavedFile {
    const char* name;
    const char* updateContent;
};

TEST_P(InterruptedRunTest, AFileSavedAgainAfterAKillIsNeverLost) {
    int refused = 0, replaced = 0, kept = 0;
    for (const SavedFile& saved :
         {SavedFile{"readme.txt", "new readme"}, SavedFile{"lib/plugins/p.so", "plugin"}}) {
        const fs::path target = app_ / saved.name;
        int killAt = 1;
        for (; killAt < 200; ++killAt) {
            SCOPED_TRACE(std::string(saved.name) + " saved after a kill before change " + std::to_string(killAt));
            const int first = RunInChild(killAt);
            if (first == 0) break;  // past the last change
            ASSERT_EQ(first, 128 + SIGKILL);
            const bool started = fs::exists(app_ / "Update/.patchrunner-journal");
            const auto holdsUpdate = [&](const fs::path& file) {
                return fs::exists(file) && ReadFile(file) == saved.updateContent;
            };
            const bool updateInPlace = holdsUpdate(target);
            const bool updateWhole = holdsUpdate(app_ / "Update/Corvane" / saved.name);
            WriteFile(target.string() + ".t", "saved again");
            fs::rename(target.string() + ".t", target);
            const Snapshot touched = Settled();

            const auto failure = test::FailureOf([&] { RunUpdater((app_ / "corvane").string(), Settings()); });
            if (started && updateInPlace && !updateWhole) {
                ASSERT_TRUE(failure) << "the run went on";
                EXPECT_EQ(failure->path(), target.string());
                EXPECT_TRUE(std::string(failure->what()).starts_with(messages::kFileChanged)) << failure->what();
                ASSERT_EQ(Settled(), touched) << "the failed run changed something";
                ++refused;
            } else {
                ASSERT_FALSE(failure) << failure->what() << ": " << failure->path();
                Snapshot expected = newTree_;
                ++(!started && updateInPlace ? kept : replaced);
                if (!started && updateInPlace) {
                    const std::string line = "app/" + std::string(saved.name) + " mode ";
                    for (std::string& entry : expected)
                        if (entry.starts_with(line)) entry = line + "420 = saved again";
                }
                ASSERT_EQ(Settled(), expected);
            }
            ResetToOldVersion();
        }
        EXPECT_GT(killAt, 10) << "too few changes were seen for this tree";
        ResetToOldVersion();
    }
    // Each outcome was reached at some point of the run; across mounts every file is
    // copied, so the update's own file always stays whole.
    if (!GetParam().updateBindMounted) {
        EXPECT_GT(refused, 0);
    }
    EXPECT_GT(replaced, 0);
    EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedRunTest,
                         ::testing::Values(Layout{"one_file_system", false},
                                           Layout{"lib_on_another_file_system", true},
                                           Layout{"on_a_fuse_mount", false, true},
                                           Layout{"on_a_fuse_mount_lib_on_another_file_system", true, true},
                                           Layout{"update_bind_mounted_from_the_same_disk", false, false, true}),
                         test::RowName());

// A remount may give the application's file system another device number (a FUSE or
// network mount mounted again, a btrfs subvolume after a reboot); the journal is still
// the folder's own.
class RemountedRunTest : public InterruptedRunTest {
protected:
    dev_t DeviceOfApp() const {
        struct stat st {};
        EXPECT_EQ(::stat(app_.c_str(), &st), 0);
        return st.st_dev;
    }

    // Mounted anew beside the old mount, which still holds its number, then moved into
    // its place once the old one is gone.
    void Remount() {
        Settled();
        const fs::path spare = spareRoot_ / "mounted";
        fs::create_directories(spare);
        ASSERT_FALSE(test::MountFuse(backing_.Path(), spare)) << "cannot mount again";
        ASSERT_EQ(std::system(("fusermount -u '" + app_.string() + "'").c_str()), 0) << "cannot unmount";
        if (::mount(spare.c_str(), app_.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
            test::UnmountFuse(spare);
            ASSERT_FALSE(test::MountFuse(backing_.Path(), app_));
            GTEST_SKIP() << "cannot move a mount here (its parent mount may be shared)";
        }
    }

    TempDir spareRoot_;
};

TEST_P(RemountedRunTest, KilledAtAnyChangeThenRemountedTheNextRunFinishes) {
    int killAt = 1;
    for (; killAt < 200; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        const int first = RunInChild(killAt);
        if (first == 0) break;  // past the last change
        ASSERT_EQ(first, 128 + SIGKILL);
        const dev_t before = DeviceOfApp();
        Remount();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NE(DeviceOfApp(), before) << "the mount kept its device number";
        ASSERT_EQ(RunInChild(0), 0);
        ASSERT_EQ(Settled(), newTree_);
        ResetToOldVersion();
    }
    EXPECT_GT(killAt, 10) << "too few changes were seen for this tree";
}

INSTANTIATE_TEST_SUITE_P(Rows, RemountedRunTest, ::testing::Values(Layout{"on_a_fuse_mount", false, true}),
                         test::RowName());

// An application at the root of the file system: the run is made in a child process whose
// root is a fresh folder.
TEST(RootApplicationFolder, IsUpdatedLikeAnyOther) {
    const TempDir dir;
    WriteOldVersion(dir.Path());
    WriteUpdate(dir / "Update/Corvane");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chroot(dir.Path().c_str()) != 0 || ::chdir("/") != 0) ::_exit(77);
        RunSettings settings;
        settings.lookAtApplication = [] { return ProbeApplication("/no-application.lock"); };
        settings.pause = std::chrono::milliseconds(0);
        try {
            RunUpdater("/corvane", settings);
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "chroot is not allowed here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const TempDir expected;
    WriteNewVersion(expected.Path());
    EXPECT_EQ(TreeSnapshot(dir.Path(), {}), TreeSnapshot(expected.Path(), {}));
}

}  // namespace
}  // namespace patchrunner
