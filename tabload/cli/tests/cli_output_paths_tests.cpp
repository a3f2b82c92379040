// Where tabload-cli's own files go. The report and the rejects file are never one
// file, however their paths are spelled and whether or not that file exists yet;
// and a signal while the program waits for one of them (a FIFO that nobody has
// opened for reading, or whose reader reads nothing) stops it as a signal
// anywhere else does. Each case runs the real program over a real embedded database.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_run.h"
#include "test_database.h"
#include "unique_fd.h"

extern char** environ;

namespace tabload::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5), PRICE double precision);\n"
    "insert into ITEMS values (100, 'old', 1);\n";
const char* const kIds = "select ID from ITEMS order by ID";
const std::vector<Row> kOldRow{{"100"}};

// The program in the background, in folder `cwd`; standard output and error go
// to stdout.txt and stderr.txt in `folder`.
pid_t Start(const fs::path& folder, const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), TABLOAD_CLI_PATH);
    const std::string outPath = (folder / "stdout.txt").string();
    const std::string errPath = (folder / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start tabload-cli");
    return pid;
}

constexpr int kHung = -1000;

// The program's end; one that has not ended within the limit is killed, and its
// exit code is kHung.
ProgramOutput Finish(const fs::path& folder, pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    bool hung = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(10'000);
    }
    const int exitCode = hung ? kHung : WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return {exitCode, FileText(folder / "stdout.txt"), FileText(folder / "stderr.txt")};
}

// Nothing of the program under a temporary name ("NAME.XXXXXX") below `folder`.
void ExpectNoTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const char* kept : {".txt.", ".json.", ".fifo.", ".csv."})
            EXPECT_EQ(name.find(kept), std::string::npos) << entry.path();
    }
}

// ---- the report and the rejects file are never one file

// In the run's folder work/: real/, real/deep/, link -> real, deeplink -> real/deep.
struct PathPair {
    const char* name;
    const char* rejects;   // relative to work/
    const char* report;
    const char* existing;  // a file holding "old\n" before the run, or nullptr
    const char* refusal;   // in standard error; nullptr: both files are written where their paths lead
};

void PrintTo(const PathPair& row, std::ostream* os) { *os << row.name; }

const PathPair kPathPairs[] = {
    {"new_file_as_name_and_dot_name", "out.txt", "./out.txt", nullptr,
     "Cannot use the report ./out.txt: it is the file out.txt"},
    {"new_file_through_the_parent_folder", "out.txt", "../work/out.txt", nullptr,
     "Cannot use the report ../work/out.txt: it is the file out.txt"},
    {"new_file_through_a_link_to_the_folder", "real/out.txt", "link/out.txt", nullptr,
     "Cannot use the report link/out.txt: it is the file real/out.txt"},
    // The kernel takes ".." after the link's target, not after the link.
    {"new_file_through_dot_dot_after_a_link", "deeplink/../out.txt", "real/out.txt", nullptr,
     "Cannot use the report real/out.txt: it is the file deeplink/../out.txt"},
    {"existing_file_as_name_and_dot_name", "out.txt", "./out.txt", "out.txt",
     "--report and --rejects must name different files"},
    {"existing_file_through_a_link_to_the_folder", "link/out.txt", "real/out.txt", "real/out.txt",
     "--report and --rejects must name different files"},
    {"different_names_in_one_folder", "out.txt", "./out2.txt", nullptr, nullptr},
    {"one_name_in_two_folders", "out.txt", "real/out.txt", nullptr, nullptr},
    {"existing_report_and_a_new_rejects_file_beside_it", "./new.txt", "out.txt", "out.txt", nullptr},
    // Read as text, both paths would be out.txt.
    {"dot_dot_after_a_link_is_another_folder", "deeplink/../out.txt", "out.txt", nullptr, nullptr},
};

class OutputPairTest : public testing::TestWithParam<PathPair> {
protected:
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "out.fdb", 3, kSchema);
};

TEST_P(OutputPairTest, ReportAndRejectsFileAreNeverOneFile) {
    const PathPair& row = GetParam();
    const fs::path work = folder.path() / "work";
    fs::create_directories(work / "real" / "deep");
    fs::create_directory_symlink("real", work / "link");
    fs::create_directory_symlink("real/deep", work / "deeplink");
    if (row.existing) std::ofstream(work / row.existing) << "old\n";
    const fs::path csv = folder.WriteFile("in.csv", "1,a,1\n1,dup,2\n");

    const ProgramOutput run =
        Finish(folder.path(), Start(folder.path(), work,
                                    {"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS", "--csv",
                                     csv.string(), "--replace", "--rejects", row.rejects, "--report", row.report}));

    if (row.refusal) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
        EXPECT_EQ(QueryRows(db, kIds), kOldRow);
        if (row.existing) {
            EXPECT_EQ(FileText(work / row.existing), "old\n");
        } else {
            EXPECT_FALSE(fs::exists(work / row.rejects));
        }
    } else {
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(QueryRows(db, kIds), (std::vector<Row>{{"1"}}));
        EXPECT_EQ(FileText(work / row.rejects), "1,dup,2\n");
        EXPECT_NE(FileText(work / row.report).find("\"outcome\":\"completed with refused lines\""), std::string::npos)
            << FileText(work / row.report);
    }
    ExpectNoTemporaryFile(folder.path());
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputPairTest, testing::ValuesIn(kPathPairs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a signal while the program waits for an output file

// The program's main thread sleeps with its own signal handlers in place.
bool SleepsWithItsHandlers(pid_t pid) {
    const std::string status = FileText("/proc/" + std::to_string(pid) + "/status");
    const auto caught = status.find("SigCgt:");
    if (caught == std::string::npos) return false;
    const unsigned long long mask = std::stoull(status.substr(caught + 7), nullptr, 16);
    const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    const auto afterName = stat.rfind(") ");
    return (mask & wanted) == wanted && afterName != std::string::npos && stat.compare(afterName + 2, 1, "S") == 0;
}

// The reader's pipe is full, and stays so: its writer waits.
bool WaitsOnAFullPipe(int reader) {
    const auto queued = [reader] {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    const int before = queued();
    if (before < ::fcntl(reader, F_GETPIPE_SZ) - PIPE_BUF) return false;
    ::usleep(100'000);
    return queued() == before;
}

// More refused lines than a pipe holds, in the rejects file and in the report.
std::string ManyRefusedLines() {
    std::string csv = "1,a,1\n";
    for (int i = 0; i < 3000; ++i) csv += std::string(120, 'x') + ",b,2\n";
    return csv;
}

struct FifoWait {
    const char* name;
    const char* option;  // the FIFO is --rejects or --report; the other option names a regular file
    bool readerOpens;    // a reader holds the FIFO open and reads nothing: the program waits in a write
    int signal;
};

void PrintTo(const FifoWait& row, std::ostream* os) { *os << row.name; }

const FifoWait kFifoWaits[] = {
    {"rejects_fifo_nobody_reads_sigint", "--rejects", false, SIGINT},
    {"rejects_fifo_nobody_reads_sigterm", "--rejects", false, SIGTERM},
    {"report_fifo_nobody_reads_sigint", "--report", false, SIGINT},
    {"report_fifo_nobody_reads_sigterm", "--report", false, SIGTERM},
    {"rejects_fifo_with_a_full_pipe_sigint", "--rejects", true, SIGINT},
    {"report_fifo_with_a_full_pipe_sigterm", "--report", true, SIGTERM},
};

class FifoWaitTest : public testing::TestWithParam<FifoWait> {
protected:
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "out.fdb", 3, kSchema);
};

TEST_P(FifoWaitTest, SignalStopsTheWaitAndNothingIsImported) {
    const FifoWait& row = GetParam();
    const bool fifoIsReport = std::string(row.option) == "--report";
    const fs::path fifo = folder.path() / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(::stat(fifo.c_str(), &before), 0);
    UniqueFd reader(row.readerOpens ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    const fs::path other = folder.path() / (fifoIsReport ? "rej.csv" : "report.json");
    const fs::path csv = folder.WriteFile("in.csv", ManyRefusedLines());

    const pid_t pid = Start(folder.path(), folder.path(),
                            {"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS", "--csv",
                             csv.string(), "--replace", row.option, fifo.string(),
                             fifoIsReport ? "--rejects" : "--report", other.string()});
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (row.readerOpens ? WaitsOnAFullPipe(reader.Get()) : SleepsWithItsHandlers(pid)) break;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            Finish(folder.path(), pid);
            FAIL() << "the program never waited for the FIFO";
        }
        ::usleep(10'000);
    }
    ::kill(pid, row.signal);
    const ProgramOutput run = Finish(folder.path(), pid);

    EXPECT_EQ(run.exitCode, 128 + row.signal) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_EQ(QueryRows(db, kIds), kOldRow);
    struct stat after {};
    ASSERT_EQ(::lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (fifoIsReport) {
        EXPECT_FALSE(fs::exists(other));
    } else {
        const std::string report = FileText(other);
        EXPECT_NE(report.find("\"outcome\":\"stopped\",\"exitCode\":" + std::to_string(128 + row.signal)),
                  std::string::npos)
            << report.substr(0, 2000);
    }
    ExpectNoTemporaryFile(folder.path());
}

INSTANTIATE_TEST_SUITE_P(Fifos, FifoWaitTest, testing::ValuesIn(kFifoWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads a FIFO to its end on a thread of its own, from before the program opens it.
class FifoReader {
public:
    explicit FifoReader(fs::path fifo) : fifo_(std::move(fifo)), thread_([this] { text_ = FileText(fifo_); }) {}
    ~FifoReader() { Text(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    /// Once the program has ended: a reader still waiting for a writer is let go.
    const std::string& Text() {
        if (thread_.joinable()) {
            const UniqueFd release(::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            thread_.join();
        }
        return text_;
    }

private:
    fs::path fifo_;
    std::string text_;
    std::thread thread_;
};

TEST(FifoOutputs, ReadersOfBothFifosGetEverythingHoweverLong) {
    const TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "out.fdb", 3, kSchema);
    const fs::path rejects = folder.path() / "rejects.fifo";
    const fs::path report = folder.path() / "report.fifo";
    ASSERT_EQ(::mkfifo(rejects.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    // One write of this line cannot go at once, however fast the reader.
    const std::string refused = std::string(1 << 20, 'x') + ",b,2";
    const fs::path csv = folder.WriteFile("in.csv", "1,a,1\n" + refused + "\n2,c,3\n");
    FifoReader rejectsReader(rejects);
    FifoReader reportReader(report);

    const ProgramOutput run =
        Finish(folder.path(), Start(folder.path(), folder.path(),
                                    {"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS", "--csv",
                                     csv.string(), "--replace", "--rejects", rejects.string(), "--report",
                                     report.string()}));

    EXPECT_EQ(run.exitCode, 3) << run.err.substr(0, 2000);
    EXPECT_EQ(QueryRows(db, kIds), (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_EQ(rejectsReader.Text(), refused + "\n");
    const std::string document = reportReader.Text();
    EXPECT_NE(document.find("\"outcome\":\"completed with refused lines\",\"exitCode\":3"), std::string::npos)
        << document.substr(0, 2000);
    EXPECT_NE(document.find("\"refused\":[\n{\"line\":2,\"column\":\"ID\""), std::string::npos)
        << document.substr(0, 2000);
    EXPECT_TRUE(fs::is_fifo(rejects));
    EXPECT_TRUE(fs::is_fifo(report));
}

}  // namespace
}  // namespace tabload::test
