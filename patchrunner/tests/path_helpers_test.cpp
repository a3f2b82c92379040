// The host's path rules, the forming of the run's paths by them, and the file mask.
#include <gtest/gtest.h>

#include <string>

#include "app_paths.h"
#include "errors.h"
#include "failure_check.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"
#include "row_name.h"

namespace patchrunner {
namespace {

const std::string kWithNul("/app/a\0b", 8);

struct TextCase {
    const char* name;
    std::string path;
    std::string expected;
};

using test::RowName;

class RemoveTrailingSeparatorTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RemoveTrailingSeparatorTest, KeepsTheRoot) {
    EXPECT_EQ(host_path::RemoveTrailingSeparator(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoveTrailingSeparatorTest,
                         ::testing::Values(TextCase{"root_stays", "/", "/"}, TextCase{"folder", "/app/", "/app"},
                                           TextCase{"without_separator", "/app", "/app"},
                                           TextCase{"relative", "app/", "app"}, TextCase{"empty", "", ""}),
                         RowName());

TEST(PathHelpers, NulInAPathIsAnInvalidCharacter) {
    for (const std::string& path : {kWithNul, kWithNul.substr(1)}) {
        SCOPED_TRACE(path.substr(0, 5));
        EXPECT_TRUE(host_path::HasInvalidChar(path));
        EXPECT_TRUE(test::RaisesFailure([&] { host_path::IsRooted(path); }, "EArgumentException",
                                        messages::kInvalidPathChars));
    }
}

struct FormCase {
    const char* name;
    std::string executable;
    std::string applicationFolder;
    std::string updateFolder;
};

class FormUpdaterPathsTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormUpdaterPathsTest, FormsFolders) {
    const UpdaterPaths paths = FormUpdaterPaths(GetParam().executable);
    EXPECT_EQ(paths.executable, GetParam().executable);
    EXPECT_EQ(paths.applicationFolder, GetParam().applicationFolder);
    EXPECT_EQ(paths.updateFolder, GetParam().updateFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormUpdaterPathsTest,
    ::testing::Values(FormCase{"absolute", "/opt/app/corvane", "/opt/app", "/opt/app/Update/Corvane"},
                      FormCase{"at_root", "/corvane", "/", "/Update/Corvane"},
                      FormCase{"relative", "app/corvane", "app", "app/Update/Corvane"},
                      FormCase{"bare_name", "corvane", "", "Update/Corvane"},
                      FormCase{"blanks_around_dropped_for_folder", " /opt/app/corvane\t", "/opt/app",
                               "/opt/app/Update/Corvane"},
                      FormCase{"backslash_is_no_separator", "app\\corvane", "", "Update/Corvane"},
                      FormCase{"longest_allowed", "/" + std::string(host_path::kMaxPath - 2, 'a'), "/",
                               "/Update/Corvane"}),
    RowName());

TEST(FormUpdaterPaths, RefusesTooLongBlankAndInvalidPaths) {
    try {
        FormUpdaterPaths("/" + std::string(host_path::kMaxPath - 1, 'a'));
        ADD_FAILURE() << "too long path accepted";
    } catch (const EPathTooLongException& failure) {
        EXPECT_EQ(failure.what(), messages::kPathTooLong);
    }
    for (const std::string& path : {std::string(" \t\n"), kWithNul}) {
        try {
            FormUpdaterPaths(path);
            ADD_FAILURE() << "accepted: " << path;
        } catch (const EArgumentException& failure) {
            EXPECT_EQ(failure.what(), messages::kInvalidFileNameChars);
        }
    }
}

struct MaskCase {
    const char* name;
    std::string fileName;
    std::string mask;
    bool matches;
};

class MatchesMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MatchesMaskTest, Matches) {
    EXPECT_EQ(MatchesMask(GetParam().fileName, GetParam().mask), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchesMaskTest,
                         ::testing::Values(MaskCase{"star_dot_star_takes_name_without_dot", "LICENSE", "*.*", true},
                                           MaskCase{"star_dot_star_takes_dot_file", ".config", "*.*", true},
                                           MaskCase{"star_takes_any", "a.b.c", "*", true},
                                           MaskCase{"ascii_case_ignored", "lib.dll", "*.DLL", true},
                                           MaskCase{"whole_name_must_match", "lib.dll.bak", "*.dll", false},
                                           MaskCase{"question_mark_is_one_character", "あ.txt", "?.txt", true},
                                           MaskCase{"question_mark_not_two", "ab.txt", "?.txt", false},
                                           MaskCase{"set_with_range", "B1", "[a-c]*", true},
                                           MaskCase{"set_excludes", "d1", "[a-c]*", false},
                                           MaskCase{"negated_set", "ax", "[!a]x", false},
                                           MaskCase{"unclosed_bracket_is_literal", "a[bc", "a[bc", true},
                                           MaskCase{"star_backtracks", "xaxxb", "*a*b", true},
                                           MaskCase{"star_order_matters", "xbxa", "*a*b", false}),
                         RowName());

}  // namespace
}  // namespace patchrunner
