// The reader under the record source: opening, its lock, moves and read errors.
#include "csv_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors.h"
#include "temp_dir.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using test::TempDir;

// An open descriptor on a file holding an exclusive flock, as a cooperating
// writer would.
class WriterLock {
public:
    explicit WriterLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~WriterLock() { ::close(fd_); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_;
};

// True when a cooperating writer could take its exclusive lock right now.
bool WriterCouldLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

TEST(ReaderMove, MovedReaderGoesOnWhereTheOtherStopped) {
    TempDir dir;
    const std::string path = dir.Write("m.csv", "one\n\"two\nlines\"\nthree\n");
    CsvLineReader first(path, 2);
    std::string record;
    first.ReadRecord(record);

    CsvLineReader second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.ReadRecord(record), 2);
    EXPECT_EQ(record, "\"two\nlines\"");

    CsvLineReader third;
    third = std::move(second);
    EXPECT_EQ(third.ReadRecord(record), 1);
    EXPECT_EQ(record, "three");
    EXPECT_EQ(third.LinesTaken(), 4);
    EXPECT_TRUE(third.AtEnd());
}

struct OpenFailureCase {
    const char* name;
    // Prepares the situation and returns the path to open; what it returns in
    // `held` stays alive while the open is tried.
    std::function<std::string(const TempDir&, std::unique_ptr<WriterLock>& held)> prepare;
    const char* reason;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

const OpenFailureCase kOpenFailures[] = {
    {"missing_file", [](const TempDir& dir, auto&) { return (dir.Path() / "missing.csv").string(); },
     "No such file or directory"},
    {"a_folder", [](const TempDir& dir, auto&) { return dir.Path().string(); }, "Is a directory"},
    {"path_of_path_max_bytes",
     [](const TempDir& dir, auto&) {
         std::string path = dir.Path().string() + "/";
         path.resize(PATH_MAX, 'x');
         return path;
     },
     "File name too long"},
    {"path_with_nul_byte", [](const TempDir& dir, auto&) { return dir.Write("a", "x\n") + "\0b"s; },
     "Invalid argument"},
    {"held_by_cooperating_writer",
     [](const TempDir& dir, auto& held) {
         const std::string path = dir.Write("busy.csv", "a\n");
         held = std::make_unique<WriterLock>(path);
         return path;
     },
     "another program holds it open for writing"},
    {"a_fifo",
     [](const TempDir& dir, auto&) {
         const std::string path = (dir.Path() / "pipe.csv").string();
         if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return path;
     },
     "not a regular file"},
    {"a_device", [](const TempDir&, auto&) { return "/dev/null"s; }, "not a regular file"},
    {"no_access",
     [](const TempDir& dir, auto&) {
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
    std::unique_ptr<WriterLock> held;
    const std::string path = row.prepare(dir, held);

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

TEST(ReaderLock, SharedLockKeepsWritersOutUntilClosedButLetsReadersIn) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "a\n");
    {
        CsvLineReader reader(path);
        EXPECT_FALSE(WriterCouldLock(path));
        CsvLineReader secondReader(path);
        EXPECT_TRUE(secondReader.IsOpen());
        reader.Close();
        EXPECT_FALSE(WriterCouldLock(path));  // the second reader still holds it
    }
    EXPECT_TRUE(WriterCouldLock(path));
}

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
