// Removing the update folder tree under Wine: real folders and files with every
// attribute, and each refused path.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/failure_check.h"
#include "e2e_support.h"
#include "errors.h"
#include "messages.h"
#include "../../tests/row_name.h"
#include "temp_folder.h"
#include "tree_removal.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    std::ofstream(file) << "x";
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), attributes));
}

TEST(DeleteDirectoryTree, RemovesEveryEntryWhateverItsAttributesAndKeepsTheParent) {
    const test::TempFolder folder;
    const fs::path update = folder.path() / L"Update";
    const fs::path tree = update / L"Corvane";
    fs::create_directories(tree / L"lib" / L"deep" / L"empty");
    WriteFile(tree / L"Corvane.exe", FILE_ATTRIBUTE_READONLY);
    WriteFile(tree / L"lib" / L"hidden.dll", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    WriteFile(tree / L"lib" / L"deep" / L"no extension", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(::SetFileAttributesW((tree / L"lib").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    WriteFile(update / L"beside.txt");

    DeleteDirectoryTree(Narrow(tree.wstring() + L"\\"));

    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(update / L"beside.txt"));
}

// A link inside the tree is removed as itself: what it leads to, and that entry's
// attributes, are not the tree's.
struct LinkCase {
    const char* name;
    test::LinkKind kind;
};

class DeleteDirectoryTreeLinkTest : public ::testing::TestWithParam<LinkCase> {};

DWORD AttributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

TEST_P(DeleteDirectoryTreeLinkTest, RemovesTheLinkAndLeavesWhatItLeadsTo) {
    const test::TempFolder folder;
    const fs::path tree = folder.path() / L"Update" / L"Corvane";
    const fs::path outside = folder.path() / L"outside";
    fs::create_directories(tree / L"lib");
    fs::create_directories(outside / L"plugins");
    WriteFile(tree / L"lib" / L"a.dll");
    WriteFile(outside / L"plugins" / L"p.dll");
    WriteFile(outside / L"target.dll");
    const bool file = GetParam().kind == test::LinkKind::FileSymlink;
    const fs::path target = file ? outside / L"target.dll" : outside / L"plugins";
    if (const auto reason = test::MakeLink(GetParam().kind, tree / L"lib" / L"linked", target))
        GTEST_SKIP() << "this system makes no " << GetParam().name << ": " << *reason;
    if (const auto reason = test::WhyLinksAreNotChangedAsThemselves()) {
        test::RemoveTree(tree);
        GTEST_SKIP() << "this system removes no link as itself: " << *reason;
    }
    // Attributes that a removal would have to lift, were these entries the tree's.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    const std::vector<fs::path> outsideEntries{outside / L"plugins", outside / L"plugins" / L"p.dll",
                                               outside / L"target.dll"};
    std::vector<DWORD> before;
    for (const fs::path& entry : outsideEntries) {
        ASSERT_TRUE(::SetFileAttributesW(entry.c_str(), kept));
        before.push_back(AttributesOf(entry));
    }
    ASSERT_EQ(before[1] & kept, kept);

    DeleteDirectoryTree(Narrow(tree.wstring()));

    EXPECT_FALSE(fs::exists(tree)) << "left: " << ::testing::PrintToString(test::TakeSnapshot(tree));
    for (std::size_t i = 0; i < outsideEntries.size(); ++i)
        EXPECT_EQ(AttributesOf(outsideEntries[i]), before[i]) << outsideEntries[i].string();
    for (const fs::path& entry : outsideEntries) ::SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
    test::RemoveTree(tree);  // what a failed removal left, links too
}

INSTANTIATE_TEST_SUITE_P(Rows, DeleteDirectoryTreeLinkTest,
                         ::testing::Values(LinkCase{"file_symlink", test::LinkKind::FileSymlink},
                                           LinkCase{"folder_symlink", test::LinkKind::FolderSymlink},
                                           LinkCase{"junction", test::LinkKind::Junction}),
                         patchrunner::test::RowName());

struct RefusedCase {
    const char* name;
    std::wstring relative;  ///< below the temp folder; a leading "!" means the whole path
    std::string kind;
    std::string message;
};

class DeleteDirectoryTreeRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DeleteDirectoryTreeRefusedTest, ChangesNothingAndRaisesItsKind) {
    const test::TempFolder folder;
    WriteFile(folder.path() / L"file");
    fs::create_directory(folder.path() / L"kept");
    const std::wstring& relative = GetParam().relative;
    const std::wstring path = relative.starts_with(L'!') ? relative.substr(1) : folder.path().wstring() + L"\\" + relative;
    EXPECT_TRUE(patchrunner::test::RaisesFailure([&] { DeleteDirectoryTree(Narrow(path)); }, GetParam().kind,
                                                 GetParam().message));
    EXPECT_TRUE(fs::exists(folder.path() / L"file"));
    EXPECT_TRUE(fs::exists(folder.path() / L"kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteDirectoryTreeRefusedTest,
    ::testing::Values(
        RefusedCase{"file_at_the_path", L"file", "EInOutError", messages::kInvalidDirectoryName},
        RefusedCase{"missing", L"absent", "EDirectoryNotFoundException", messages::kPathNotFound},
        RefusedCase{"248_characters", L"!C:\\" + std::wstring(245, L'a'), "EPathTooLongException",
                    messages::kPathTooLong},
        RefusedCase{"colon_inside", L"kept:stream", "ENotSupportedException", messages::kPathFormatNotSupported},
        RefusedCase{"invalid_character", L"kept|x", "EArgumentException", messages::kInvalidPathChars},
        RefusedCase{"blank", L"!   ", "EArgumentException", messages::kInvalidPathChars}),
    patchrunner::test::RowName());

}  // namespace
}  // namespace patchrunner::windows
