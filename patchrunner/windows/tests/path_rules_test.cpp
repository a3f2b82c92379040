// The Windows path rules of the updater, run under Wine: drive, UNC, long-path prefix,
// relative, too long, invalid characters and roots.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../../tests/failure_check.h"
#include "errors.h"
#include "messages.h"
#include "../../tests/row_name.h"
#include "win_path.h"

namespace patchrunner::windows {
namespace {

using test::RowName;

struct TextCase {
    const char* name;
    std::wstring path;
    std::wstring expected;
};

class NormalizePathTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NormalizePathTest, Normalizes) { EXPECT_EQ(NormalizePath(GetParam().path), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rows, NormalizePathTest,
    ::testing::Values(TextCase{"long_prefix_on_drive", L"\\\\?\\C:\\x", L"C:\\x"},
                      TextCase{"long_prefix_on_share", L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
                      TextCase{"dot_dot_resolved", L"C:\\App\\Update\\..\\x", L"C:\\App\\x"},
                      TextCase{"slashes_become_backslashes", L"C:/App/./x", L"C:\\App\\x"},
                      TextCase{"share_dot_dot_resolved", L"\\\\server\\share\\a\\..\\b", L"\\\\server\\share\\b"},
                      TextCase{"blanks_and_controls_trimmed", L" \tC:\\x \n", L"C:\\x"},
                      TextCase{"relative_only_trimmed", L" a\\..\\b ", L"a\\..\\b"}, TextCase{"empty", L"", L""}),
    RowName());

class ExtractLastDirNameTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExtractLastDirNameTest, GivesLastComponent) {
    EXPECT_EQ(ExtractLastDirName(GetParam().path), GetParam().expected);
}

// Drive D has no current folder of its own here, so "D:" expands to its root.
INSTANTIATE_TEST_SUITE_P(Rows, ExtractLastDirNameTest,
                         ::testing::Values(TextCase{"drive_folder", L"C:\\App\\Update\\x", L"x"},
                                           TextCase{"trailing_backslash", L"C:\\App\\Update\\x\\", L"x"},
                                           TextCase{"drive_root", L"D:\\", L""},
                                           TextCase{"share_root", L"\\\\server\\share", L""},
                                           TextCase{"share_folder", L"\\\\server\\share\\x", L"x"},
                                           TextCase{"relative", L"a\\b", L"b"},
                                           TextCase{"slash_is_not_a_separator_when_relative", L"a/b", L"a/b"},
                                           TextCase{"bare_name", L"name", L"name"}, TextCase{"empty", L"", L""},
                                           TextCase{"blank", L"   ", L""}),
                         RowName());

struct RootCase {
    const char* name;
    std::wstring path;
    bool root;
};

class IsRootPathTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(IsRootPathTest, TellsRoots) { EXPECT_EQ(IsRootPath(GetParam().path), GetParam().root); }

INSTANTIATE_TEST_SUITE_P(Rows, IsRootPathTest,
                         ::testing::Values(RootCase{"drive_root", L"D:\\", true},
                                           RootCase{"drive_root_other_case", L"d:\\", true},
                                           RootCase{"long_prefix_drive_root", L"\\\\?\\D:\\", true},
                                           RootCase{"share", L"\\\\server\\share", true},
                                           RootCase{"share_with_backslash", L"\\\\server\\share\\", true},
                                           RootCase{"long_prefix_share", L"\\\\?\\UNC\\server\\share", true},
                                           RootCase{"empty", L"", true},
                                           RootCase{"drive_folder", L"C:\\Windows", false},
                                           RootCase{"dot_dot_back_to_root", L"D:\\x\\..", true},
                                           RootCase{"share_folder", L"\\\\server\\share\\x", false},
                                           RootCase{"relative_name", L"name", false}),
                         RowName());

// "C:" names the current folder of drive C: a root only while that is C:\.
TEST(IsRootPathDriveRelative, FollowsTheCurrentFolderOfTheDrive) {
    wchar_t saved[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\windows"));
    const bool inFolder = IsRootPath(L"C:");
    ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
    const bool atRoot = IsRootPath(L"C:");
    ::SetCurrentDirectoryW(saved);
    EXPECT_FALSE(inFolder);
    EXPECT_TRUE(atRoot);
}

TEST(PathChecks, InvalidCharacterInRootedTestIsRefused) {
    for (const std::wstring path : {L"C:\\a\x01" L"b", L"C:\\a|b", L"C:\\a\"b", L"a<b", L"a>b"}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_TRUE(patchrunner::test::RaisesFailure([&] { ExtractLastDirName(path); }, "EArgumentException",
                                                     messages::kInvalidPathChars));
    }
}

TEST(PathChecks, LengthLimitsAndTheLongPrefix) {
    const std::wstring folder247 = L"C:\\" + std::wstring(244, L'a');
    EXPECT_FALSE(IsTooLong(folder247, kMaxFolderPath));
    EXPECT_TRUE(IsTooLong(folder247 + L'a', kMaxFolderPath));
    EXPECT_FALSE(IsTooLong(folder247 + L'a', kMaxFilePath));
    EXPECT_TRUE(IsTooLong(folder247 + std::wstring(13, L'a'), kMaxFilePath));
    EXPECT_FALSE(IsTooLong(L"\\\\?\\" + folder247 + std::wstring(100, L'a'), kMaxFilePath));
}

TEST(PathChecks, OnlyALeadingDriveMayHoldAColon) {
    EXPECT_FALSE(HasMisplacedColon(L"C:\\a\\b"));
    EXPECT_FALSE(HasMisplacedColon(L"\\\\?\\C:\\a"));
    EXPECT_TRUE(HasMisplacedColon(L"C:\\a:b"));
    EXPECT_TRUE(HasMisplacedColon(L"ab:c"));
    EXPECT_TRUE(HasMisplacedColon(L"\\\\server\\share\\a:stream"));
}

struct FormCase {
    const char* name;
    std::wstring executable;
    std::wstring applicationFolder;
    std::wstring updateFolder;
};

class FormUpdaterPathsTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormUpdaterPathsTest, FormsTheFolders) {
    const UpdaterPaths paths = FormUpdaterPaths(GetParam().executable);
    EXPECT_EQ(paths.applicationFolder, GetParam().applicationFolder);
    EXPECT_EQ(paths.updateFolder, GetParam().updateFolder);
}

const std::wstring kLongPrefixed = L"\\\\?\\C:\\" + std::wstring(300, L'a') + L"\\x.exe";

INSTANTIATE_TEST_SUITE_P(
    Rows, FormUpdaterPathsTest,
    ::testing::Values(
        FormCase{"drive_folder", L"C:\\App\\corvane.exe", L"C:\\App", L"C:\\App\\Update\\Corvane"},
        FormCase{"drive_root", L"C:\\app.exe", L"C:\\", L"C:\\Update\\Corvane"},
        FormCase{"root_of_current_drive", L"\\app.exe", L"\\", L"\\Update\\Corvane"},
        FormCase{"share", L"\\\\server\\share\\app.exe", L"\\\\server\\share", L"\\\\server\\share\\Update\\Corvane"},
        FormCase{"drive_relative", L"C:app.exe", L"C:", L"C:Update\\Corvane"},
        FormCase{"bare_name", L"app.exe", L"", L"Update\\Corvane"},
        FormCase{"slashes", L"C:/App/corvane.exe", L"C:/App", L"C:/App\\Update\\Corvane"},
        FormCase{"spaces_around", L"  C:\\App\\corvane.exe ", L"C:\\App", L"C:\\App\\Update\\Corvane"},
        FormCase{"long_prefix_past_260", kLongPrefixed, kLongPrefixed.substr(0, kLongPrefixed.size() - 6),
                 kLongPrefixed.substr(0, kLongPrefixed.size() - 6) + L"\\Update\\Corvane"},
        FormCase{"just_under_260", L"C:\\" + std::wstring(256, L'a'), L"C:\\",
                 L"C:\\Update\\Corvane"}),
    RowName());

struct RefusedCase {
    const char* name;
    std::wstring executable;
    std::string kind;
    std::string message;
};

class FormUpdaterPathsRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FormUpdaterPathsRefusedTest, RaisesItsKind) {
    EXPECT_TRUE(patchrunner::test::RaisesFailure([&] { FormUpdaterPaths(GetParam().executable); }, GetParam().kind,
                                                 GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormUpdaterPathsRefusedTest,
    ::testing::Values(
        RefusedCase{"260_characters", L"C:\\" + std::wstring(257, L'a'), "EPathTooLongException",
                    messages::kPathTooLong},
        RefusedCase{"blank", L" \t ", "EArgumentException", messages::kInvalidFileNameChars},
        RefusedCase{"double_quote", L"C:\\a\"b.exe", "EArgumentException", messages::kInvalidFileNameChars},
        RefusedCase{"less_than", L"C:\\a<b.exe", "EArgumentException", messages::kInvalidFileNameChars},
        RefusedCase{"greater_than", L"C:\\a>b.exe", "EArgumentException", messages::kInvalidFileNameChars},
        RefusedCase{"vertical_bar", L"C:\\a|b.exe", "EArgumentException", messages::kInvalidFileNameChars},
        RefusedCase{"control_character", L"C:\\a\x1f" L"b.exe", "EArgumentException",
                    messages::kInvalidFileNameChars},
        // Too long is checked first.
        RefusedCase{"too_long_and_invalid", L"C:\\|" + std::wstring(300, L'a'), "EPathTooLongException",
                    messages::kPathTooLong}),
    RowName());

}  // namespace
}  // namespace patchrunner::windows
