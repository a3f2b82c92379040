// Removing the update folder tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "errors.h"
#include "failure_check.h"
#include "host_path.h"
#include "messages.h"
#include "row_name.h"
#include "test_support.h"
#include "tree_removal.h"

namespace patchrunner {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TreeListing;
using test::WriteFile;
using Listing = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(DeleteDirectoryTree, RemovesEverythingBelowWithoutFollowingLinks) {
    const TempDir dir;
    WriteFile(dir / "outside/precious.txt", "precious");
    const Listing outside = TreeListing(dir / "outside");

    const fs::path tree = dir / "Update/Corvane";
    WriteFile(tree / "a/b/c.txt", "c", 0444);
    WriteFile(tree / ".dot", "d");
    WriteFile(tree / "locked/inner/file", "f");
    fs::create_directories(tree / "empty");
    fs::create_directory_symlink(dir / "outside", tree / "a/folder_link");
    fs::create_symlink(dir / "outside/precious.txt", tree / "file_link");
    fs::create_symlink("nowhere", tree / "dangling");
    // Folders that forbid changes to their entries, the top one included.
    fs::permissions(tree / "locked/inner", fs::perms(0500));
    fs::permissions(tree / "locked", fs::perms(0500));
    fs::permissions(tree, fs::perms(0500));

    DeleteDirectoryTree(tree.string());

    EXPECT_EQ(TreeListing(dir / "Update"), Listing{});
    EXPECT_EQ(TreeListing(dir / "outside"), outside);
    EXPECT_EQ(ReadFile(dir / "outside/precious.txt"), "precious");
}

struct RemovalFailure {
    const char* name;
    std::function<std::string(const fs::path& root)> setUp;  // gives the path to remove
    std::string kind;
    std::string message;
};

class DeleteDirectoryTreeFailureTest : public ::testing::TestWithParam<RemovalFailure> {};

TEST_P(DeleteDirectoryTreeFailureTest, RaisesBeforeRemovingAnything) {
    const TempDir dir;
    WriteFile(dir / "outside/precious.txt", "precious");
    const std::string path = GetParam().setUp(dir.Path());
    const Listing before = TreeListing(dir.Path());
    EXPECT_TRUE(test::RaisesFailure([&] { DeleteDirectoryTree(path); }, GetParam().kind, GetParam().message));
    EXPECT_EQ(TreeListing(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteDirectoryTreeFailureTest,
    ::testing::Values(
        RemovalFailure{"a_file",
                       [](const fs::path& r) {
                           WriteFile(r / "Update/Corvane", "file");
                           return (r / "Update/Corvane").string();
                       },
                       "EInOutError", messages::kInvalidDirectoryName},
        RemovalFailure{"a_link_to_a_folder",
                       [](const fs::path& r) {
                           fs::create_directories(r / "Update");
                           fs::create_directory_symlink(r / "outside", r / "Update/Corvane");
                           return (r / "Update/Corvane").string();
                       },
                       "EInOutError", messages::kInvalidDirectoryName},
        RemovalFailure{"missing", [](const fs::path& r) { return (r / "Update/Corvane").string(); },
                       "EDirectoryNotFoundException", messages::kPathNotFound},
        RemovalFailure{"blank", [](const fs::path&) { return std::string(" "); }, "EArgumentException",
                       messages::kInvalidPathChars},
        RemovalFailure{"too_long",
                       [](const fs::path& r) { return (r / std::string(host_path::kMaxPath, 'u')).string(); },
                       "EPathTooLongException", messages::kPathTooLong}),
    test::RowName());

}  // namespace
}  // namespace patchrunner
