// The reader's file on Linux: what open(2) refuses, with strerror's reasons,
// and a read error.
#include "csv_line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "errors.h"
#include "temp_dir.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using test::TempDir;

struct OpenFailureCase {
    const char* name;
    // Prepares the situation and returns the path to open.
    std::function<std::string(const TempDir&)> prepare;
    const char* reason;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

const OpenFailureCase kOpenFailures[] = {
    {"missing_file", [](const TempDir& dir) { return (dir.Path() / "missing.csv").string(); },
     "No such file or directory"},
    {"a_folder", [](const TempDir& dir) { return dir.Path().string(); }, "Is a directory"},
    {"path_of_path_max_bytes",
     [](const TempDir& dir) {
         std::string path = dir.Path().string() + "/";
         path.resize(PATH_MAX, 'x');
         return path;
     },
     "File name too long"},
    {"path_with_nul_byte", [](const TempDir& dir) { return dir.Write("a", "x\n") + "\0b"s; },
     "Invalid argument"},
    {"a_fifo",
     [](const TempDir& dir) {
         const std::string path = (dir.Path() / "pipe.csv").string();
         if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return path;
     },
     "not a regular file"},
    {"a_device", [](const TempDir&) { return "/dev/null"s; }, "not a regular file"},
    {"no_access",
     [](const TempDir& dir) {
         const std::string path = dir.Write("secret.csv", "a\n");
         std::filesystem::permissions(path, std::filesystem::perms::none);
         return path;
     },
     "Permission denied"},
};

class ReaderOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(ReaderOpenFailure, RaisesFileErrorNamingPathAndReason) {
    const OpenFailureCase& row = GetParam();
    if (std::string_view(row.name) == "no_access" && ::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    TempDir dir;
    const std::string path = row.prepare(dir);

    CsvLineReader reader;
    try {
        reader.Open(path);
        FAIL() << "opened " << path;
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
        const std::string shownPath = path.substr(0, std::min<std::size_t>(100, path.find('\0')));
        EXPECT_NE(message.find(shownPath), std::string::npos) << message;
        EXPECT_EQ(error.kind(), "EInOutError");
    }
    EXPECT_FALSE(reader.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderOpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderReadError, ReadFailureRaisesFileError) {
    // Reading this process's memory at offset 0 fails with EIO: a real read error.
    const std::string path = "/proc/self/mem";
    CsvLineReader reader;
    try {
        reader.Open(path);
    } catch (const EInOutError& error) {
        GTEST_SKIP() << error.what();
    }
    try {
        reader.AtEnd();
        FAIL() << "no read error";
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Cannot read file \"/proc/self/mem\""), std::string::npos) << message;
        EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace tabload
