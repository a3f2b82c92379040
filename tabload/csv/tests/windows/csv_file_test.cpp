// The reader's file on Windows: what CreateFileA refuses, with the system's
// texts for its codes.
#include "csv_line_reader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "errors.h"
#include "system_text.h"
#include "temp_dir.h"
#include "unique_handle.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using test::TempDir;

// Where a path of `length` bytes ends, in `dir`.
std::string PathOfLength(const TempDir& dir, std::size_t length) {
    std::string path = dir.Path().string() + "\\";
    path.resize(length, 'x');
    return path;
}

struct OpenFailureCase {
    const char* name;
    // Prepares the situation and returns the path to open; what it puts in
    // `held` stays open while the open is tried.
    std::function<std::string(const TempDir&, windows::UniqueHandle& held)> prepare;
    std::function<std::string()> reason;
};

void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

auto SystemReason(DWORD error) {
    return [error] { return windows::SystemText(error); };
}

const OpenFailureCase kOpenFailures[] = {
    {"missing_file", [](const TempDir& dir, auto&) { return dir.Path().string() + "\\missing.csv"; },
     SystemReason(ERROR_FILE_NOT_FOUND)},
    {"missing_folder", [](const TempDir& dir, auto&) { return dir.Path().string() + "\\none\\a.csv"; },
     SystemReason(ERROR_PATH_NOT_FOUND)},
    {"a_folder", [](const TempDir& dir, auto&) { return dir.Path().string(); }, SystemReason(ERROR_ACCESS_DENIED)},
    {"path_of_260_bytes", [](const TempDir& dir, auto&) { return PathOfLength(dir, 260); },
     SystemReason(ERROR_FILENAME_EXCED_RANGE)},
    {"path_with_nul_byte", [](const TempDir& dir, auto&) { return dir.Write("a", "x\n") + "\0b"s; },
     SystemReason(ERROR_INVALID_NAME)},
    {"the_nul_device", [](const TempDir&, auto&) { return "NUL"s; }, [] { return "not a regular file"s; }},
    {"a_named_pipe",
     [](const TempDir&, windows::UniqueHandle& held) {
         const std::string name = "\\\\.\\pipe\\tabload_csv_" + std::to_string(std::random_device()());
         held = windows::UniqueHandle(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096,
                                                0, nullptr));
         if (!held) throw std::runtime_error("CreateNamedPipeA failed");
         return name;
     },
     [] { return "not a regular file"s; }},
};

class ReaderOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(ReaderOpenFailure, RaisesFileErrorNamingPathAndReason) {
    const OpenFailureCase& row = GetParam();
    TempDir dir;
    windows::UniqueHandle held;
    const std::string path = row.prepare(dir, held);

    CsvLineReader reader;
    try {
        reader.Open(path);
        FAIL() << "opened " << path;
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(row.reason()), std::string::npos) << message;
        const std::string shownPath = path.substr(0, std::min<std::size_t>(100, path.find('\0')));
        EXPECT_NE(message.find("Cannot open file \"" + shownPath), std::string::npos) << message;
    }
    EXPECT_FALSE(reader.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderOpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// 259 bytes is the longest path CreateFileA takes.
TEST(ReaderOpen, PathOf259BytesOpens) {
    TempDir dir;
    const std::string path = PathOfLength(dir, 259);
    const std::string name = path.substr(dir.Path().string().size() + 1);
    dir.Write(name, "a\nb\n");
    CsvLineReader reader(path);
    std::string record;
    EXPECT_EQ(reader.ReadRecord(record), 1);
    EXPECT_EQ(record, "a");
}

}  // namespace
}  // namespace tabload
