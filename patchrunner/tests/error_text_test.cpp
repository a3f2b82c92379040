// The text of the error report.
#include <gtest/gtest.h>

#include <string>

#include "error_text.h"
#include "row_name.h"

namespace patchrunner {
namespace {

struct TextCase {
    const char* name;
    std::string message;
    std::string expectedTail;
};

class FormatErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatErrorTextTest, FillsTheFormat) {
    const auto address = reinterpret_cast<const void*>(std::uintptr_t{0x4a1b2c});
    EXPECT_EQ(FormatErrorText("EInOutError", "patchrunner", address, GetParam().message),
              "EInOutError がモジュール patchrunner の 00000000004A1B2C で発生しました。\r\n" + GetParam().expectedTail);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatErrorTextTest,
                         ::testing::Values(TextCase{"full_stop_added", "指定されたパスが見つかりません",
                                                    "指定されたパスが見つかりません.\r\n"},
                                           TextCase{"full_stop_not_doubled", "Done.", "Done.\r\n"},
                                           TextCase{"empty_message", "", ".\r\n"}),
                         test::RowName());

}  // namespace
}  // namespace patchrunner
