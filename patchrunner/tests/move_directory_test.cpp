// MoveDirectoryFiles on real folder trees.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "errors.h"
#include "failure_check.h"
#include "host_path.h"
#include "messages.h"
#include "move_directory.h"
#include "move_plan.h"
#include "move_transaction.h"
#include "row_name.h"
#include "test_support.h"

namespace patchrunner {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::TreeListing;
using test::WriteFile;
using Listing = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(MoveDirectoryFiles, MovesEveryLevelIntoNewDestinationFolders) {
    const TempDir dir;
    WriteFile(dir / "src/top.txt", "top");
    WriteFile(dir / "src/a/b/c.txt", "c");
    WriteFile(dir / "src/a/.dot", "dot");
    fs::create_directories(dir / "src/empty");

    // Trailing separators on both sides, and a destination two levels below nothing.
    MoveDirectoryFiles((dir / "src/").string(), "*.*", (dir / "dst/x/y/").string(), true);

    EXPECT_EQ(TreeListing(dir / "dst/x/y"), (Listing{"a/", "a/.dot", "a/b/", "a/b/c.txt", "empty/", "top.txt"}));
    EXPECT_EQ(ReadFile(dir / "dst/x/y/a/b/c.txt"), "c");
    EXPECT_EQ(TreeListing(dir / "src"), (Listing{"a/", "a/b/", "empty/"}));
}

TEST(MoveDirectoryFiles, WithoutRecursionMovesOnlyTopFilesMatchingTheMask) {
    const TempDir dir;
    WriteFile(dir / "src/a.DLL", "a");
    WriteFile(dir / "src/b.txt", "b");
    WriteFile(dir / "src/sub/c.dll", "c");

    MoveDirectoryFiles((dir / "src").string(), "*.dll", (dir / "dst").string(), false);

    EXPECT_EQ(TreeListing(dir / "dst"), (Listing{"a.DLL"}));
    EXPECT_EQ(TreeListing(dir / "src"), (Listing{"b.txt", "sub/", "sub/c.dll"}));
}

TEST(MoveDirectoryFiles, MissingSourceChangesNothing) {
    const TempDir dir;
    EXPECT_NO_THROW(MoveDirectoryFiles((dir / "missing").string(), "*.*", (dir / "dst").string(), true));
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST(MoveDirectoryFiles, ReplacedTargetsKeepNothingOfTheOldFileAndLinksMoveAsThemselves) {
    const TempDir dir;
    WriteFile(dir / "outside/precious.txt", "precious");
    WriteFile(dir / "outside/other.txt", "other");
    const Listing outside = TreeListing(dir / "outside");

    WriteFile(dir / "src/plain.txt", "new", 0750);
    fs::create_directory_symlink(dir / "outside", dir / "src/folder_link");
    fs::create_symlink(dir / "outside/precious.txt", dir / "src/file_link");
    fs::create_symlink("nowhere", dir / "src/dangling");
    // At the targets: a read-only file, a link out of the tree, and a file where a link goes.
    WriteFile(dir / "dst/plain.txt", "old", 0444);
    WriteFile(dir / "dst/file_link", "old");
    fs::create_symlink(dir / "outside/other.txt", dir / "dst/through_link");
    WriteFile(dir / "src/through_link", "replaces the link");

    MoveDirectoryFiles((dir / "src").string(), "*.*", (dir / "dst").string(), true);

    EXPECT_EQ(TreeListing(dir / "dst"),
              (Listing{"dangling -> nowhere", "file_link -> " + (dir / "outside/precious.txt").string(),
                       "folder_link -> " + (dir / "outside").string(), "plain.txt", "through_link"}));
    EXPECT_EQ(ReadFile(dir / "dst/plain.txt"), "new");
    EXPECT_EQ(ModeOf(dir / "dst/plain.txt"), 0750u);
    EXPECT_EQ(ReadFile(dir / "dst/through_link"), "replaces the link");
    EXPECT_TRUE(TreeListing(dir / "src").empty());
    EXPECT_EQ(TreeListing(dir / "outside"), outside);
    EXPECT_EQ(ReadFile(dir / "outside/precious.txt"), "precious");
    EXPECT_EQ(ReadFile(dir / "outside/other.txt"), "other");
}

TEST(MoveDirectoryFiles, AcrossFileSystemsCopiesKeepingModeAndTimeThenDeletes) {
    const fs::path otherFileSystem = "/dev/shm";
    const TempDir dir;
    struct stat here {}, there {};
    if (::stat(otherFileSystem.c_str(), &there) != 0 || ::stat(dir.Path().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs " << otherFileSystem << " on another file system than " << dir.Path();
    const TempDir source(otherFileSystem);

    WriteFile(source / "tool", std::string(300000, 'x'), 04750);
    const auto stamp = fs::file_time_type(std::chrono::seconds(1'500'000'000));
    fs::last_write_time(source / "tool", stamp);
    fs::create_directories(source / "sub");
    fs::create_symlink("target-text", source / "sub/link");
    WriteFile(dir / "dst/tool", "old", 0444);

    MoveDirectoryFiles(source.Path().string(), "*.*", (dir / "dst").string(), true);

    EXPECT_EQ(ReadFile(dir / "dst/tool"), std::string(300000, 'x'));
    EXPECT_EQ(ModeOf(dir / "dst/tool"), 04750u);
    EXPECT_EQ(fs::last_write_time(dir / "dst/tool"), stamp);
    EXPECT_EQ(TreeListing(dir / "dst"), (Listing{"sub/", "sub/link -> target-text", "tool"}));
    EXPECT_EQ(TreeListing(source.Path()), (Listing{"sub/"}));
}

struct InsideCase {
    const char* name;
    std::function<fs::path(const fs::path& root)> destination;  // the source is root/src
    bool refused;
};

class DestinationInsideSourceTest : public ::testing::TestWithParam<InsideCase> {};

TEST_P(DestinationInsideSourceTest, IsRefusedBeforeAnythingMoves) {
    const TempDir dir;
    WriteFile(dir / "src/sub/file.txt", "f");
    fs::create_directory_symlink(dir / "src", dir / "alias");
    const std::string destination = GetParam().destination(dir.Path()).string();

    if (!GetParam().refused) {
        MoveDirectoryFiles((dir / "src").string(), "*.*", destination, true);
        EXPECT_EQ(ReadFile(fs::path(destination) / "sub/file.txt"), "f");
        return;
    }
    try {
        MoveDirectoryFiles((dir / "src").string(), "*.*", destination, true);
        ADD_FAILURE() << "not refused: " << destination;
    } catch (const EArgumentException& failure) {
        EXPECT_EQ(failure.what(), messages::kDestinationInsideSource);
    }
    EXPECT_EQ(TreeListing(dir / "src"), (Listing{"sub/", "sub/file.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DestinationInsideSourceTest,
    ::testing::Values(InsideCase{"the_source_itself", [](const fs::path& r) { return r / "src"; }, true},
                      InsideCase{"the_source_with_separator", [](const fs::path& r) { return r / "src/"; }, true},
                      InsideCase{"a_subfolder", [](const fs::path& r) { return r / "src/sub"; }, true},
                      InsideCase{"a_missing_folder_deeper", [](const fs::path& r) { return r / "src/new/deeper"; },
                                 true},
                      InsideCase{"reached_through_a_link", [](const fs::path& r) { return r / "alias/sub"; }, true},
                      InsideCase{"spelt_with_dot_dot", [](const fs::path& r) { return r / "src/sub/.."; }, true},
                      InsideCase{"sibling_sharing_the_name_start", [](const fs::path& r) { return r / "src2"; },
                                 false},
                      InsideCase{"the_parent", [](const fs::path& r) { return r; }, false}),
    test::RowName());

// The journal's longest name is the one it gets once every file is in place: here the
// journal's own name and its ".partial" fit, ".committed" reaches the limit.
TEST(MoveDirectoryFiles, AJournalNameTooLongIsRefusedBeforeAnythingChanges) {
    const TempDir dir;
    WriteFile(dir / "src/file.txt", "f");
    const std::string folder = (dir / "j").string();
    const std::string journal = folder + std::string(host_path::kMaxPath - folder.size() - 10, 'j');
    const auto failure = test::FailureOf([&] {
        MoveDirectoryFiles((dir / "src").string(), "*.*", (dir / "dst").string(), true, {.journalPath = journal});
    });
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_EQ(failure->kind(), "EPathTooLongException");
    EXPECT_EQ(failure->path(), journal + ".committed");
    EXPECT_EQ(TreeListing(dir.Path()), (Listing{"src/", "src/file.txt"}));
}

// A mount the plan could not see (made after it): a rename across it is refused whatever
// the device numbers say, so the files are copied, and a failure at any change leaves
// the old files with the whole update, or the new files, which recovery finishes.
TEST(MoveDirectoryFiles, AMountMadeAfterThePlanIsCrossedByCopying) {
    const TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    const std::string journal = (dir / "journal").string();
    int failAt = 1;
    for (; failAt < 50; ++failAt) {
        SCOPED_TRACE("failing at change " + std::to_string(failAt));
        fs::remove_all(src);
        fs::remove_all(dst);
        WriteFile(src / "lib/a.so", "new a");
        WriteFile(src / "lib/b.so", "new b");
        WriteFile(dst / "lib/a.so", "old a");
        const Listing old = TreeListing(dir.Path());
        const MovePlan plan = PlanMove(src.string(), "*.*", dst.string(), true);
        // The update's folder mounted over itself: the same files, through another mount.
        if (::mount((src / "lib").c_str(), (src / "lib").c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount a folder here";
        const auto failure = test::FailureOf([&] {
            CarryOut(plan, {.journalPath = journal, .beforeChange = [remaining = failAt]() mutable {
                                if (--remaining == 0) throw EInOutError("injected");
                            }});
        });
        if (failure) {
            EXPECT_STREQ(failure->what(), "injected");
            RecoverInterruptedMove(src.string(), dst.string(), {.journalPath = journal});
        }
        ::umount2((src / "lib").c_str(), MNT_DETACH);
        if (TreeListing(dir.Path()) == old) {
            EXPECT_EQ(ReadFile(dst / "lib/a.so"), "old a");
            EXPECT_EQ(ReadFile(src / "lib/a.so"), "new a");
            EXPECT_EQ(ReadFile(src / "lib/b.so"), "new b");
        } else {
            ASSERT_EQ(TreeListing(dir.Path()), (Listing{"dst/", "dst/lib/", "dst/lib/a.so", "dst/lib/b.so", "src/",
                                                         "src/lib/"}));
            EXPECT_EQ(ReadFile(dst / "lib/a.so"), "new a");
            EXPECT_EQ(ReadFile(dst / "lib/b.so"), "new b");
        }
        if (!failure) break;  // past the last change
    }
    EXPECT_GT(failAt, 6) << "too few changes were seen";
}

// A disk that fills up after the plan counted its room: the copy fails naming the
// application's file it was for, on the disk that is full, and the old files stay.
TEST(MoveDirectoryFiles, ADiskThatFillsAfterThePlanIsNamedByTheApplicationsFile) {
    const TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    WriteFile(src / "lib/core.so", "new core");
    fs::create_directories(dst / "lib");
    if (::mount("tmpfs", (dst / "lib").c_str(), "tmpfs", 0, "size=64k,mode=755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dst / "lib"};
    WriteFile(dst / "lib/core.so", "old core");
    const MovePlan plan = PlanMove(src.string(), "*.*", dst.string(), true);
    WriteFile(src / "lib/core.so", std::string(200000, 'n'));

    const auto failure = test::FailureOf([&] { CarryOut(plan, {}); });
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_EQ(failure->kind(), "EInOutError");
    EXPECT_STREQ(failure->what(), std::strerror(ENOSPC));
    EXPECT_EQ(failure->path(), (dst / "lib/core.so").string());
    EXPECT_EQ(TreeListing(dst / "lib"), Listing{"core.so"});
    EXPECT_EQ(ReadFile(dst / "lib/core.so"), "old core");
    EXPECT_EQ(ReadFile(src / "lib/core.so"), std::string(200000, 'n'));
}

struct FailureCase {
    const char* name;
    std::string mask;
    std::function<std::string(const fs::path& root)> destination;
    std::string kind;
    std::string message;
};

class MoveFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MoveFailureTest, RaisesKindAndMessage) {
    const TempDir dir;
    WriteFile(dir / "src/file.txt", "f");
    EXPECT_TRUE(test::RaisesFailure(
        [&] { MoveDirectoryFiles((dir / "src").string(), GetParam().mask, GetParam().destination(dir.Path()), true); },
        GetParam().kind, GetParam().message));
    EXPECT_TRUE(fs::exists(dir / "src/file.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MoveFailureTest,
    ::testing::Values(
        FailureCase{"blank_mask", " ", [](const fs::path& r) { return (r / "dst").string(); }, "EArgumentException",
                    messages::kInvalidSearchPattern},
        FailureCase{"mask_with_separator", "*/x", [](const fs::path& r) { return (r / "dst").string(); },
                    "EArgumentException", messages::kInvalidSearchPattern},
        FailureCase{"empty_destination", "*.*", [](const fs::path&) { return std::string(); }, "EInOutError",
                    messages::kCannotCreateDirectory},
        FailureCase{"target_path_too_long", "*.*",
                    [](const fs::path& r) { return (r / std::string(host_path::kMaxPath, 'd')).string(); },
                    "EPathTooLongException", messages::kPathTooLong}),
    test::RowName());

}  // namespace
}  // namespace patchrunner
