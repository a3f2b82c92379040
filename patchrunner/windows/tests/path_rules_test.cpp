// The Windows path rules of the updater, run under Wine: drive, UNC, long-path prefix,
// relative, too long, invalid characters, and the run's paths formed by them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../../tests/failure_check.h"
#include "app_paths.h"
#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "../../tests/row_name.h"
#include "path_rules.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

using test::RowName;

TEST(PathChecks, InvalidCharacterInRootedTestIsRefused) {
    for (const std::wstring path : {L"C:\\a\x01" L"b", L"C:\\a|b", L"C:\\a\"b", L"a<b", L"a>b"}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_TRUE(patchrunner::test::RaisesFailure([&] { host_path::IsRooted(Narrow(path)); }, "EArgumentException",
                                                     messages::kInvalidPathChars));
    }
}

TEST(PathChecks, LengthLimitsAndTheLongPrefix) {
    const std::wstring folder247 = L"C:\\" + std::wstring(244, L'a');
    EXPECT_FALSE(host_path::IsFolderTooLong(Narrow(folder247)));
    EXPECT_TRUE(host_path::IsFolderTooLong(Narrow(folder247 + L'a')));
    EXPECT_FALSE(host_path::IsTooLong(Narrow(folder247 + L'a')));
    EXPECT_TRUE(host_path::IsTooLong(Narrow(folder247 + std::wstring(13, L'a'))));
    EXPECT_FALSE(host_path::IsTooLong(Narrow(L"\\\\?\\" + folder247 + std::wstring(100, L'a'))));
}

TEST(PathChecks, OnlyALeadingDriveMayHoldAColon) {
    EXPECT_FALSE(HasMisplacedColon(Narrow(L"C:\\a\\b")));
    EXPECT_FALSE(HasMisplacedColon(Narrow(L"\\\\?\\C:\\a")));
    EXPECT_TRUE(HasMisplacedColon(Narrow(L"C:\\a:b")));
    EXPECT_TRUE(HasMisplacedColon(Narrow(L"ab:c")));
    EXPECT_TRUE(HasMisplacedColon(Narrow(L"\\\\server\\share\\a:stream")));
}

struct FormCase {
    const char* name;
    std::wstring executable;
    std::wstring applicationFolder;
    std::wstring updateFolder;
};

class FormUpdaterPathsTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormUpdaterPathsTest, FormsTheFolders) {
    const UpdaterPaths paths = FormUpdaterPaths(Narrow(GetParam().executable));
    EXPECT_EQ(paths.executable, Narrow(GetParam().executable));
    EXPECT_EQ(paths.applicationFolder, Narrow(GetParam().applicationFolder));
    EXPECT_EQ(paths.updateFolder, Narrow(GetParam().updateFolder));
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
    EXPECT_TRUE(patchrunner::test::RaisesFailure([&] { FormUpdaterPaths(Narrow(GetParam().executable)); }, GetParam().kind,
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
