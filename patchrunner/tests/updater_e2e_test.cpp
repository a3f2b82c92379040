// End-to-end runs of the real patchrunner binary, with the stand-in as the application.
// This process adopts whatever a run leaves behind, so "the application was not started"
// is seen as "no child is left", without waiting.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "host_path.h"
#include "messages.h"
#include "row_name.h"
#include "test_support.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Listing = std::vector<std::string>;

const fs::path kPatchrunner = PATCHRUNNER_BIN;
const fs::path kStandIn = STANDIN_BIN;
constexpr uid_t kNobody = 65534;

struct Record {
    pid_t pid = 0;
    std::string cwd;
    std::string fds;
    std::vector<std::string> args;
};

std::optional<Record> ReadRecord(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Record record;
    for (std::string line; std::getline(in, line);) {
        const std::string key = line.substr(0, line.find('\t'));
        const std::string value = line.substr(key.size() + 1);
        if (key == "pid") record.pid = std::stoi(value);
        if (key == "cwd") record.cwd = value;
        if (key == "fds") record.fds = value;
        if (key == "arg") record.args.push_back(value);
    }
    return record;
}

std::optional<Record> WaitForRecord(const fs::path& path, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!fs::exists(path) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return ReadRecord(path);
}

/// Standard error of a failed run: the error box's text, then one line that names the
/// step and the path.
::testing::AssertionResult IsErrorReport(const std::string& text, const std::string& kind, const std::string& message,
                                         const std::string& namedPath = {}) {
    const std::string head = kind + " がモジュール patchrunner の ";
    const std::string tail = " で発生しました。\r\n" + message + ".\r\n";
    const std::size_t digits = 16;
    const std::size_t reportSize = head.size() + digits + tail.size();
    const std::string report = text.substr(0, reportSize);
    const std::string diagnosis = text.substr(std::min(reportSize, text.size()));
    const bool shaped = report.starts_with(head) && report.ends_with(tail) &&
                        report.substr(head.size(), digits).find_first_not_of("0123456789ABCDEF") == std::string::npos;
    const bool diagnosed = diagnosis.starts_with("patchrunner: ") && diagnosis.ends_with(": " + message + "\n") &&
                           diagnosis.find('\n') == diagnosis.size() - 1 &&
                           (namedPath.empty() || diagnosis.find(": " + namedPath + ": ") != std::string::npos);
    if (shaped && diagnosed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stderr: [" << text << "] expected: [" << head << "<address>" << tail
                                         << "patchrunner: <step>: " << namedPath << ": " << message << "\n]";
}

/// The folders of one run.
struct Layout {
    fs::path root;
    fs::path app = root / "app";
    fs::path exe = app / "corvane";
    fs::path update = app / "Update/Corvane";
    fs::path outside = root / "outside";
};

class UpdaterRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        BecomeSubreaper();
        ASSERT_FALSE(HasChildren());
        fs::permissions(root_.Path(), fs::perms(0755));  // reachable for a run as another user
        fs::create_directories(runtime_);
        fs::create_directories(records_);
        fs::create_directories(at_.app);
        fs::copy_file(kStandIn, at_.exe);
    }

    void TearDown() override {
        ::umount2((at_.app / "lib").c_str(), MNT_DETACH);  // mounted by some rows
        if (const auto started = ReadRecord(records_ / "started")) ::kill(started->pid, SIGKILL);
        // Whatever is left ends by itself (lifetime 0) or was killed above; a child still
        // running after that is a fault.
        const auto deadline = Clock::now() + 5s;
        for (;;) {
            const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
            if (reaped > 0) continue;
            if (reaped < 0) break;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "a process was left running";
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::vector<std::string> Environment(const fs::path& record, long lifetimeMs) const {
        std::vector<std::string> environment =
            EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                                "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "STANDIN_RECORD", "STANDIN_LIFETIME_MS"});
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        environment.push_back("LC_ALL=C");
        environment.push_back("STANDIN_RECORD=" + record.string());
        environment.push_back("STANDIN_LIFETIME_MS=" + std::to_string(lifetimeMs));
        return environment;
    }

    /// The application that a run starts records itself as "started" and lives for
    /// `startedLifetimeMs` (-1: until killed).
    ChildProcess StartPatchrunner(const std::vector<std::string>& arguments, SpawnOptions options = {},
                                  long startedLifetimeMs = 0) {
        options.argv = {kPatchrunner.string()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> extra = options.environment;
        options.environment = Environment(records_ / "started", startedLifetimeMs);
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        options.stderrFile = root_ / "stderr.txt";
        return ChildProcess::Spawn(options);
    }

    /// The application as it runs before the update: it holds the lock once this returns.
    ChildProcess StartRunningApplication(long lifetimeMs) {
        SpawnOptions options;
        options.argv = {at_.exe.string()};
        options.environment = Environment(records_ / "running", lifetimeMs);
        options.workingFolder = at_.app;
        ChildProcess application = ChildProcess::Spawn(options);
        EXPECT_TRUE(WaitForRecord(records_ / "running")) << "the stand-in did not start";
        return application;
    }

    std::string Stderr() const { return fs::exists(root_ / "stderr.txt") ? ReadFile(root_ / "stderr.txt") : ""; }

    TempDir root_;
    fs::path runtime_ = root_ / "run";
    fs::path records_ = root_ / "records";
    Layout at_{root_.Path()};
};

TEST_F(UpdaterRunTest, MovesWholeUpdateTreeOverApplicationFolder) {
    WriteFile(at_.outside / "precious.txt", "precious");
    WriteFile(at_.app / "readme.txt", "old readme", 0444);
    WriteFile(at_.app / "lib/core.so", "old core", 0444);
    WriteFile(at_.app / "keep.txt", "kept");
    WriteFile(at_.app / "Update/notes.txt", "beside the update");

    WriteFile(at_.update / "readme.txt", "new readme");
    WriteFile(at_.update / "lib/core.so", "new core");
    WriteFile(at_.update / "lib/plugins/deep/x.dat", "x");
    WriteFile(at_.update / ".config", "dot");
    WriteFile(at_.update / ".hidden/inner", "inner");
    WriteFile(at_.update / "LICENSE", "license");
    WriteFile(at_.update / "bin/tool", "#!/bin/sh\n", 0750);
    fs::create_directories(at_.update / "empty/nested_empty");
    fs::create_directory_symlink(at_.outside, at_.update / "outside_link");

    const auto start = Clock::now();
    ChildProcess run = StartPatchrunner({at_.exe.string()});
    ASSERT_EQ(run.WaitFor(10s), 0) << Stderr();
    EXPECT_GE(Clock::now() - start, 1s) << "the first look comes after one second";
    EXPECT_EQ(Stderr(), "");

    EXPECT_EQ(TreeListing(at_.app),
              (Listing{".config", ".hidden/", ".hidden/inner", "LICENSE", "Update/", "Update/notes.txt", "bin/",
                       "bin/tool", "corvane", "empty/", "empty/nested_empty/", "keep.txt", "lib/", "lib/core.so",
                       "lib/plugins/", "lib/plugins/deep/", "lib/plugins/deep/x.dat",
                       "outside_link -> " + at_.outside.string(), "readme.txt"}));
    EXPECT_EQ(ReadFile(at_.app / "readme.txt"), "new readme");
    EXPECT_EQ(ReadFile(at_.app / "lib/core.so"), "new core");
    EXPECT_EQ(ModeOf(at_.app / "bin/tool"), 0750u);
    EXPECT_EQ(TreeListing(at_.outside), Listing{"precious.txt"});
    EXPECT_EQ(ReadFile(at_.outside / "precious.txt"), "precious");
    EXPECT_TRUE(WaitForRecord(records_ / "started")) << "the application was not started again";
}

// Once lost a file: the second run deleted one that the first had just put in place.
TEST_F(UpdaterRunTest, TwoRunsAtOnceTakeTurnsAndLoseNothing) {
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "m" + std::to_string(i % 20) + "/f" + std::to_string(i);
        WriteFile(at_.app / name, "old " + name);
        WriteFile(at_.update / name, "new " + name);
    }
    ChildProcess first = StartPatchrunner({at_.exe.string()});
    ChildProcess other = StartPatchrunner({at_.exe.string()});
    const std::optional<int> a = first.WaitFor(30s);
    const std::optional<int> b = other.WaitFor(30s);
    ASSERT_TRUE(a && b);
    // One run moves everything; the other waits its turn and finds no update left.
    EXPECT_EQ(std::min(*a, *b), 0);
    EXPECT_EQ(std::max(*a, *b), 1);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "m" + std::to_string(i % 20) + "/f" + std::to_string(i);
        ASSERT_EQ(ReadFile(at_.app / name), "new " + name);
    }
    EXPECT_FALSE(fs::exists(at_.update));
}

// A sparse file copied to the application's disk keeps its holes: 512 MiB that hold 16
// bytes fit an application disk of 32 MiB.
TEST_F(UpdaterRunTest, SparseFileCopiedToAnotherDiskStaysSparse) {
    struct Unmount {
        fs::path at;
        ~Unmount() {
            if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        }
    } app, update;
    if (::mount("tmpfs", at_.app.c_str(), "tmpfs", 0, "size=32m,mode=755") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    app.at = at_.app;
    fs::copy_file(kStandIn, at_.exe);
    fs::create_directories(at_.app / "Update");
    ASSERT_EQ(::mount("tmpfs", (at_.app / "Update").c_str(), "tmpfs", 0, "size=8m,mode=755"), 0);
    update.at = at_.app / "Update";
    constexpr off_t kSize = off_t{512} << 20, kData = off_t{256} << 20;
    const std::string data = "sixteen bytes!!!";
    fs::create_directories(at_.update);
    {
        const UniqueFd file(::open((at_.update / "big.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        ASSERT_EQ(::pwrite(file.Get(), data.data(), data.size(), kData), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(file.Get(), kSize), 0);
    }

    ChildProcess run = StartPatchrunner({at_.exe.string()});
    ASSERT_EQ(run.WaitFor(10s), 0) << Stderr();

    const UniqueFd copy(::open((at_.app / "big.dat").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(copy);
    struct stat st {};
    ASSERT_EQ(::fstat(copy.Get(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LE(st.st_blocks * 512, 1 << 20) << "the holes were written out";
    EXPECT_EQ(::lseek(copy.Get(), 0, SEEK_DATA), kData);
    std::string read(data.size(), '\0');
    EXPECT_EQ(::pread(copy.Get(), read.data(), read.size(), kData), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, data);
}

struct FileSystemCase {
    const char* name;
    bool fuse;  // a file system that refuses the flags of renameat2
};

class KilledRunTest : public UpdaterRunTest, public ::testing::WithParamInterface<FileSystemCase> {
protected:
    void TearDown() override {
        if (fused_) UnmountFuse(at_.app);
        UpdaterRunTest::TearDown();
    }

    TempDir backing_;
    bool fused_ = false;
};

TEST_P(KilledRunTest, KilledByTheFaultSwitchTheNextRunFinishes) {
    if (GetParam().fuse) {
        fs::permissions(backing_.Path(), fs::perms(0755));
        fs::remove(at_.exe);  // mounted over an empty folder only
        if (const auto reason = MountFuse(backing_.Path(), at_.app)) GTEST_SKIP() << *reason;
        fused_ = true;
        fs::copy_file(kStandIn, at_.exe);
    }
    WriteFile(at_.app / "lib/core.so", "old core", 0444);
    WriteFile(at_.update / "lib/core.so", "new core");
    WriteFile(at_.update / "lib/new.so", "new");
    const auto old = TreeSnapshot(at_.app);
    SpawnOptions options;
    // After the journal and the first file: the application folder is a mix for now.
    options.environment = {"PATCHRUNNER_KILL_BEFORE_CHANGE=3"};
    ChildProcess killed = StartPatchrunner({at_.exe.string()}, options);
    ASSERT_EQ(killed.WaitFor(10s), 128 + SIGKILL) << Stderr();
    EXPECT_NE(TreeSnapshot(at_.app), old);
    ASSERT_EQ(StartPatchrunner({at_.exe.string()}).WaitFor(10s), 0) << Stderr();
    EXPECT_EQ(ReadFile(at_.app / "lib/core.so"), "new core");
    EXPECT_EQ(ReadFile(at_.app / "lib/new.so"), "new");
    EXPECT_EQ(TreeListing(at_.app / "Update"), Listing{});
}

INSTANTIATE_TEST_SUITE_P(Rows, KilledRunTest,
                         ::testing::Values(FileSystemCase{"one_file_system", false},
                                           FileSystemCase{"fuse_mount", true}),
                         RowName());

struct StartCase {
    const char* name;
    bool relativeArgument;
};

class ApplicationStartTest : public UpdaterRunTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ApplicationStartTest, StartsFromItsFolderWithoutArgumentsOrForeignDescriptorsAndWithoutWaiting) {
    WriteFile(at_.update / "new.txt", "n");
    const UniqueFd stray(::open((root_ / "stray").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(stray);
    SpawnOptions options;
    options.workingFolder = root_.Path();
    options.inheritedFd = stray.Get();
    const std::string argument = GetParam().relativeArgument ? "app/corvane" : at_.exe.string();

    // The started application lives until killed: a run that waited for it would not end.
    ChildProcess run = StartPatchrunner({argument, "ignored-second-argument"}, options, -1);
    ASSERT_EQ(run.WaitFor(10s), 0) << Stderr();

    const auto record = WaitForRecord(records_ / "started");
    ASSERT_TRUE(record) << "the application was not started again";
    ChildProcess application(record->pid);  // adopted by this process
    EXPECT_TRUE(application.Running());
    EXPECT_EQ(record->args, Listing{at_.exe.string()});
    EXPECT_EQ(record->cwd, at_.app.string());
    EXPECT_EQ(record->fds, "0,1,2");
    EXPECT_EQ(ReadFile(at_.app / "new.txt"), "n");
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplicationStartTest,
                         ::testing::Values(StartCase{"absolute_path", false}, StartCase{"relative_path", true}),
                         RowName());

struct WaitCase {
    const char* name;
    long lifetimeMs;  // of the running application; -1 until killed
    bool killed;
};

class WaitForApplicationTest : public UpdaterRunTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForApplicationTest, MovesOnlyAfterTheLockIsReleased) {
    WriteFile(at_.update / "new.txt", "n");
    ChildProcess running = StartRunningApplication(GetParam().lifetimeMs);
    ChildProcess run = StartPatchrunner({at_.exe.string()});

    std::this_thread::sleep_for(1500ms);  // past the first look, with the lock held
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(fs::exists(at_.update / "new.txt"));
    EXPECT_FALSE(fs::exists(at_.app / "new.txt"));
    if (GetParam().killed) running.Kill(SIGKILL);

    std::optional<Clock::time_point> applicationEnded, updaterEnded;
    for (const auto deadline = Clock::now() + 8s; !(applicationEnded && updaterEnded) && Clock::now() < deadline;) {
        if (!applicationEnded && !running.Running()) applicationEnded = Clock::now();
        if (!updaterEnded && !run.Running()) updaterEnded = Clock::now();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(applicationEnded && updaterEnded) << "did not end";
    EXPECT_LE(*applicationEnded, *updaterEnded) << "the updater went on while the lock was held";
    EXPECT_EQ(run.WaitFor(0ms), 0) << Stderr();
    EXPECT_EQ(ReadFile(at_.app / "new.txt"), "n");
    EXPECT_FALSE(fs::exists(at_.update));
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitForApplicationTest,
                         ::testing::Values(WaitCase{"ends_by_itself", 2500, false},
                                           WaitCase{"killed_with_sigkill", -1, true}),
                         RowName());

struct NoArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
};

class NoArgumentTest : public UpdaterRunTest, public ::testing::WithParamInterface<NoArgumentCase> {};

TEST_P(NoArgumentTest, EndsAtOnceTouchingNothing) {
    WriteFile(at_.update / "new.txt", "n");
    const Listing before = TreeListing(at_.app);
    const auto start = Clock::now();
    ChildProcess run = StartPatchrunner(GetParam().arguments);
    ASSERT_EQ(run.WaitFor(5s), 0) << Stderr();
    EXPECT_LT(Clock::now() - start, 900ms) << "it waited for the application";
    EXPECT_EQ(Stderr(), "");
    EXPECT_EQ(TreeListing(at_.app), before);
    EXPECT_FALSE(HasChildren()) << "something was started";
}

INSTANTIATE_TEST_SUITE_P(Rows, NoArgumentTest,
                         ::testing::Values(NoArgumentCase{"no_argument", {}},
                                           NoArgumentCase{"empty_argument", {""}}),
                         RowName());

/// How one failing run is set up.
struct Scenario {
    std::string argument;
    fs::path workingFolder = {};
    std::optional<uid_t> user = {};
    std::function<void()> verify = [] {};  // what must be as it was
    std::string namedPath = {};            // the path standard error must name
    std::vector<std::string> environment = {};  // besides the test's own
    std::optional<std::string> unavailable = {};  // why this machine cannot set it up
    std::shared_ptr<void> undo = {};              // put back what the test's cleanup needs
};

struct FailureCase {
    const char* name;
    std::function<Scenario(const Layout&)> setUp;
    std::string kind;
    std::string message;
};

class FailedRunTest : public UpdaterRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRunTest, ReportsExitsWithOneAndDoesNotStartTheApplication) {
    const Scenario scenario = GetParam().setUp(at_);
    if (scenario.unavailable) GTEST_SKIP() << *scenario.unavailable;
    if (scenario.argument.empty()) GTEST_SKIP() << "cannot mount a tmpfs here";
    if (scenario.user) {
        // A build folder that the other user cannot reach leaves nothing to test.
        SpawnOptions probe;
        probe.argv = {kPatchrunner.string()};
        probe.user = scenario.user;
        if (ChildProcess::Spawn(probe).WaitFor(10s) != 0) GTEST_SKIP() << "patchrunner cannot run as user nobody";
    }
    SpawnOptions options;
    options.workingFolder = scenario.workingFolder;
    options.user = scenario.user;
    options.environment = scenario.environment;
    // Everything but the test's own files: the old version, the update and what lies outside.
    const std::vector<std::string> ownFiles{"stderr.txt", "records", "run", "app/Update/Corvane/d"};
    const std::vector<std::string> before = TreeSnapshot(root_.Path(), ownFiles);

    ChildProcess run = StartPatchrunner({scenario.argument}, options);
    ASSERT_EQ(run.WaitFor(10s), 1) << Stderr();
    EXPECT_EQ(TreeSnapshot(root_.Path(), ownFiles), before) << "the failed run changed something";
    EXPECT_TRUE(IsErrorReport(Stderr(), GetParam().kind, GetParam().message, scenario.namedPath));
    EXPECT_FALSE(HasChildren()) << "the application was started";
    scenario.verify();
}

void ChownTree(const fs::path& root, uid_t user) {
    // Run as root, which may give any file away.
    [[maybe_unused]] int ignored = ::lchown(root.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(root)) ignored = ::lchown(entry.path().c_str(), user, user);
}

Scenario TargetFolderNotWritable(const Layout& at) {
    WriteFile(at.update / "lib/core.so", "new");
    WriteFile(at.app / "lib/core.so", "old");
    Scenario scenario{.argument = at.exe.string(), .namedPath = (at.app / "lib").string()};
    if (::geteuid() == 0) {
        // Root passes every permission check: the run is made as user nobody, who owns
        // everything but the target folder.
        ChownTree(at.app, kNobody);
        ChownTree(at.app / "lib", 0);
        scenario.user = kNobody;
    } else {
        fs::permissions(at.app / "lib", fs::perms(0555));
    }
    scenario.verify = [at] {
        EXPECT_EQ(ReadFile(at.app / "lib/core.so"), "old");
        EXPECT_EQ(ReadFile(at.update / "lib/core.so"), "new");
    };
    return scenario;
}

// Root passes every permission check, so the run is made as user nobody, who owns the
// whole application folder but `rootOwned`.
Scenario RunAsNobodyExceptFor(const Layout& at, const fs::path& rootOwned, mode_t mode) {
    Scenario scenario{.argument = at.exe.string(), .namedPath = rootOwned.string()};
    if (::geteuid() == 0) {
        ChownTree(at.app, kNobody);
        ChownTree(rootOwned, 0);
        scenario.user = kNobody;
    }
    fs::permissions(rootOwned, static_cast<fs::perms>(mode));
    return scenario;
}

Scenario UpdateSubfolderUnreadable(const Layout& at) {
    WriteFile(at.app / "a.txt", "old a");
    WriteFile(at.update / "a.txt", "new a");
    WriteFile(at.update / "lib/core.so", "new");
    return RunAsNobodyExceptFor(at, at.update / "lib", 0711);
}

Scenario UpdateFolderReadOnly(const Layout& at) {
    WriteFile(at.app / "lib/core.so", "old");
    WriteFile(at.update / "lib/core.so", "new");
    return RunAsNobodyExceptFor(at, at.update / "lib", 0755);
}

// The copy of a file from another file system does not fit: nothing may be lost.
Scenario DiskFullOnCopy(const Layout& at) {
    WriteFile(at.app / "keep.txt", "old keep");
    fs::create_directories(at.app / "lib");
    if (::mount("tmpfs", (at.app / "lib").c_str(), "tmpfs", 0, "size=64k,mode=755") != 0) return {};
    WriteFile(at.app / "lib/core.so", "old core");
    WriteFile(at.update / "keep.txt", "new keep");
    WriteFile(at.update / "lib/core.so", std::string(200000, 'n'));
    // Found before the first change, and named by the application's disk where it goes.
    return Scenario{.argument = at.exe.string(),
                    .namedPath = (at.app / "lib").string(),
                    .environment = {"PATCHRUNNER_KILL_BEFORE_CHANGE=1"}};
}

// An immutable or append-only entry would take the update's files and never give them
// back, so nothing could be undone: refused before the first change.
Scenario LockedEntry(const Layout& at, const fs::path& locked, int flag) {
    WriteFile(at.app / "lib/core.so", "old core");
    WriteFile(at.update / "lib/core.so", "new core");
    WriteFile(at.update / "lib/new.so", "new");
    if (auto reason = SetInodeFlags(locked, flag)) return Scenario{.argument = {}, .unavailable = std::move(reason)};
    return Scenario{.argument = at.exe.string(),
                    .verify =
                        [at] {
                            EXPECT_EQ(ReadFile(at.app / "lib/core.so"), "old core");
                            EXPECT_EQ(ReadFile(at.update / "lib/new.so"), "new");
                        },
                    .namedPath = locked.string(),
                    .environment = {"PATCHRUNNER_KILL_BEFORE_CHANGE=1"},
                    .undo = std::shared_ptr<void>(nullptr, [locked](void*) { SetInodeFlags(locked, 0); })};
}

// Folders just short of the limit, and a file whose path passes it: it can only be made,
// and removed, relative to its folder.
Scenario TreeDeeperThanPathMax(const Layout& at) {
    WriteFile(at.app / "a.txt", "old a");
    WriteFile(at.update / "a.txt", "new a");
    UniqueFd folder(::open(at.update.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t length = at.update.string().size(); length < host_path::kMaxPath - 40; length += 2) {
        ::mkdirat(folder.Get(), "d", 0755);
        folder = UniqueFd(::openat(folder.Get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const UniqueFd file(::openat(folder.Get(), std::string(60, 'f').c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(file);
    return Scenario{.argument = at.exe.string(), .verify = [at] {
                        EXPECT_FALSE(fs::exists(at.app / "d")) << "folders were created";
                        EXPECT_EQ(std::system(("rm -rf " + (at.update / "d").string()).c_str()), 0);
                    }};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedRunTest,
    ::testing::Values(
        FailureCase{"update_folder_missing",
                    [](const Layout& at) {
                        return Scenario{.argument = at.exe.string(),
                                        .verify = [at] { EXPECT_FALSE(fs::exists(at.app / "Update")); },
                                        .namedPath = at.update.string()};
                    },
                    "EDirectoryNotFoundException", messages::kPathNotFound},
        // The box cannot be shown: the report stays on standard error, and the run ends as any failed one.
        FailureCase{"display_that_is_not_there",
                    [](const Layout& at) {
                        return Scenario{.argument = at.exe.string(),
                                        .namedPath = at.update.string(),
                                        .environment = {"DISPLAY=:93"}};
                    },
                    "EDirectoryNotFoundException", messages::kPathNotFound},
        FailureCase{"wayland_display_that_is_not_there",
                    [](const Layout& at) {
                        return Scenario{.argument = at.exe.string(),
                                        .namedPath = at.update.string(),
                                        .environment = {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=nowhere-93"}};
                    },
                    "EDirectoryNotFoundException", messages::kPathNotFound},
        FailureCase{"target_folder_not_writable", TargetFolderNotWritable, "EInOutError", std::strerror(EACCES)},
        FailureCase{"folder_where_a_file_goes",
                    [](const Layout& at) {
                        WriteFile(at.update / "data", "new");
                        WriteFile(at.app / "data/inside.txt", "inside");
                        return Scenario{.argument = at.exe.string(),
                                        .verify =
                                            [at] {
                                                EXPECT_EQ(ReadFile(at.update / "data"), "new");
                                                EXPECT_EQ(ReadFile(at.app / "data/inside.txt"), "inside");
                                            },
                                        .namedPath = (at.app / "data").string()};
                    },
                    "EInOutError", std::strerror(EISDIR)},
        FailureCase{"file_where_a_folder_goes",
                    [](const Layout& at) {
                        WriteFile(at.update / "plugins/p.so", "p");
                        WriteFile(at.app / "plugins", "a file");
                        return Scenario{.argument = at.exe.string(),
                                        .verify =
                                            [at] {
                                                EXPECT_EQ(ReadFile(at.app / "plugins"), "a file");
                                                EXPECT_EQ(ReadFile(at.update / "plugins/p.so"), "p");
                                            },
                                        .namedPath = (at.app / "plugins").string()};
                    },
                    "EDirectoryNotFoundException", messages::kPathNotFound},
        FailureCase{"update_subfolder_unreadable", UpdateSubfolderUnreadable, "EInOutError", std::strerror(EACCES)},
        FailureCase{"update_folder_read_only", UpdateFolderReadOnly, "EInOutError", std::strerror(EACCES)},
        FailureCase{"disk_full_on_copy_across_file_systems", DiskFullOnCopy, "EInOutError", std::strerror(ENOSPC)},
        FailureCase{"append_only_target_folder",
                    [](const Layout& at) { return LockedEntry(at, at.app / "lib", FS_APPEND_FL); }, "EInOutError",
                    std::strerror(EPERM)},
        FailureCase{"immutable_target_file",
                    [](const Layout& at) { return LockedEntry(at, at.app / "lib/core.so", FS_IMMUTABLE_FL); },
                    "EInOutError", std::strerror(EPERM)},
        FailureCase{"update_deeper_than_path_max", TreeDeeperThanPathMax, "EPathTooLongException",
                    messages::kPathTooLong},
        FailureCase{"link_where_a_folder_goes",
                    [](const Layout& at) {
                        WriteFile(at.outside / "lib/core.so", "outside core");
                        fs::create_directory_symlink(at.outside / "lib", at.app / "lib");
                        WriteFile(at.update / "lib/core.so", "new core");
                        return Scenario{.argument = at.exe.string(), .namedPath = (at.app / "lib").string()};
                    },
                    "EDirectoryNotFoundException", messages::kPathNotFound},
        FailureCase{"path_too_long",
                    [](const Layout& at) {
                        WriteFile(at.update / "new.txt", "n");
                        return Scenario{.argument = "/" + std::string(host_path::kMaxPath, 'a'),
                                        .verify = [at] { EXPECT_TRUE(fs::exists(at.update / "new.txt")); }};
                    },
                    "EPathTooLongException", messages::kPathTooLong},
        FailureCase{"blank_path", [](const Layout&) { return Scenario{.argument = " \t"}; }, "EArgumentException",
                    messages::kInvalidFileNameChars},
        FailureCase{"update_folder_is_a_link_out_of_the_tree",
                    [](const Layout& at) {
                        WriteFile(at.outside / "precious.txt", "precious");
                        fs::create_directories(at.app / "Update");
                        fs::create_directory_symlink(at.outside, at.update);
                        return Scenario{.argument = at.exe.string(), .verify = [at] {
                                            EXPECT_EQ(TreeListing(at.outside), Listing{"precious.txt"});
                                            EXPECT_TRUE(fs::is_symlink(at.update));
                                            EXPECT_FALSE(fs::exists(at.app / "precious.txt"));
                                        }};
                    },
                    "EInOutError", messages::kInvalidDirectoryName},
        FailureCase{"update_parent_is_a_link_out_of_the_tree",
                    [](const Layout& at) {
                        WriteFile(at.outside / "Corvane/precious.txt", "precious");
                        fs::create_directory_symlink(at.outside, at.app / "Update");
                        return Scenario{.argument = at.exe.string(),
                                        .verify =
                                            [at] {
                                                EXPECT_EQ(TreeListing(at.outside),
                                                          (Listing{"Corvane/", "Corvane/precious.txt"}));
                                                EXPECT_FALSE(fs::exists(at.app / "precious.txt"));
                                            },
                                        .namedPath = (at.app / "Update").string()};
                    },
                    "EInOutError", messages::kInvalidDirectoryName},
        FailureCase{"update_parent_is_a_link_above_the_application",
                    [](const Layout& at) {
                        // The application lies in x/Corvane/app, and its "Update" leads back to x,
                        // so the update folder would be x/Corvane, which holds the application folder.
                        const fs::path app = at.root / "x/Corvane/app";
                        fs::create_directories(app);
                        fs::copy_file(at.exe, app / "corvane");
                        WriteFile(at.root / "x/Corvane/file.txt", "f");
                        fs::create_directory_symlink(at.root / "x", app / "Update");
                        return Scenario{.argument = (app / "corvane").string(), .verify = [at] {
                                            EXPECT_EQ(ReadFile(at.root / "x/Corvane/file.txt"), "f");
                                            EXPECT_FALSE(fs::exists(at.root / "x/Corvane/app/file.txt"));
                                        }};
                    },
                    "EInOutError", messages::kInvalidDirectoryName},
        FailureCase{"bare_file_name_with_update_below_current_folder",
                    [](const Layout& at) {
                        WriteFile(at.root / "cwd/Update/Corvane/f.txt", "f");
                        return Scenario{.argument = "corvane",
                                        .workingFolder = at.root / "cwd",
                                        .verify = [at] { EXPECT_EQ(ReadFile(at.root / "cwd/Update/Corvane/f.txt"), "f"); }};
                    },
                    "EInOutError", messages::kCannotCreateDirectory}),
    RowName());

}  // namespace
}  // namespace patchrunner
