// The display of a failed run of the real patchrunner binary. One that cannot show the
// box (it never answers, it has no screen) leaves the run to end with exit code 1 and the
// same report on standard error as without a display; on one that answers, the box waits
// for its click. The box itself is looked at in error_box_test.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "messages.h"
#include "row_name.h"
#include "test_support.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

using namespace test;
using namespace std::chrono_literals;

const fs::path kPatchrunner = PATCHRUNNER_BIN;
const fs::path kStandIn = STANDIN_BIN;
const fs::path kX11Sockets = "/tmp/.X11-unix";

// A UNIX socket address; `abstract` puts the name in the abstract namespace, where libxcb
// looks first.
sockaddr_un SocketAddress(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    return address;
}

socklen_t AddressLength(const std::string& path, bool abstract) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
}

UniqueFd Listening(const std::string& path, bool abstract) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = SocketAddress(path, abstract);
    if (!socket || ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), AddressLength(path, abstract)) != 0 ||
        ::listen(socket.Get(), 16) != 0)
        return {};
    return socket;
}

std::string SocketPath(int display) { return (kX11Sockets / ("X" + std::to_string(display))).string(); }

// Like a stopped X server: the kernel completes every connection, and nobody answers.
// It takes the first display number that no server has, by its abstract name and its
// socket, so that tests side by side never share one.
class SilentXServer {
public:
    SilentXServer() {
        std::error_code ignored;
        fs::create_directories(kX11Sockets, ignored);
        for (int display = 170; display < 270 && display_ < 0; ++display) {
            if (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) continue;
            abstract_ = Listening(SocketPath(display), true);
            if (abstract_) onDisk_ = Listening(SocketPath(display), false);
            if (onDisk_) display_ = display;
        }
    }
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;
    ~SilentXServer() {
        if (onDisk_) ::unlink(SocketPath(display_).c_str());
    }

    /// DISPLAY for it; empty when no display number was free.
    std::string Display() const { return display_ >= 0 ? ":" + std::to_string(display_) : ""; }

private:
    int display_ = -1;
    UniqueFd abstract_;
    UniqueFd onDisk_;
};

// What a shell command writes to standard output.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

// Standard error with the report's address, which differs from run to run, left out.
std::string WithoutAddress(std::string text) {
    const std::string before = " がモジュール patchrunner の ";
    const std::size_t at = text.find(before);
    if (at != std::string::npos) text.erase(at + before.size(), 16);
    return text;
}

class DisplayRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        BecomeSubreaper();
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "app");
        fs::copy_file(kStandIn, root_ / "app/corvane");  // no Update/Corvane: the run fails
    }

    void TearDown() override { EXPECT_FALSE(HasChildren()) << "a process of the run was left behind"; }

    ChildProcess StartFailingRun(const std::vector<std::string>& display) const {
        SpawnOptions options;
        options.argv = {kPatchrunner.string(), (root_ / "app/corvane").string()};
        options.environment = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                                                  "XDG_CACHE_HOME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
        options.environment.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
        options.environment.push_back("LC_ALL=C");
        options.environment.insert(options.environment.end(), display.begin(), display.end());
        options.stderrFile = root_ / "stderr.txt";
        return ChildProcess::Spawn(options);
    }

    std::string Stderr() const { return fs::exists(root_ / "stderr.txt") ? ReadFile(root_ / "stderr.txt") : ""; }

    /// Standard error of the same failure without any display.
    std::string ReportWithoutDisplay() {
        ChildProcess run = StartFailingRun({});
        EXPECT_EQ(run.WaitFor(10s), 1) << Stderr();
        const std::string report = Stderr();
        EXPECT_TRUE(report.starts_with("EDirectoryNotFoundException ")) << report;
        EXPECT_NE(report.find(messages::kPathNotFound), std::string::npos) << report;
        return report;
    }

    TempDir root_;
};

struct UnusableDisplayCase {
    const char* name;
    bool silentXServer;    // DISPLAY names a server that never answers
    const char* platform;  // QT_QPA_PLATFORM, if set
};

class UnusableDisplayTest : public DisplayRunTest, public ::testing::WithParamInterface<UnusableDisplayCase> {};

TEST_P(UnusableDisplayTest, FailedRunEndsWithOneAndTheReportOnStandardErrorAlone) {
    const std::string expected = ReportWithoutDisplay();
    std::optional<SilentXServer> server;
    std::vector<std::string> display;
    if (GetParam().silentXServer) {
        server.emplace();
        if (server->Display().empty()) GTEST_SKIP() << "no free X display number for a socket in " << kX11Sockets;
        display.push_back("DISPLAY=" + server->Display());
    }
    if (GetParam().platform != nullptr) display.push_back(std::string("QT_QPA_PLATFORM=") + GetParam().platform);

    ChildProcess run = StartFailingRun(display);
    ASSERT_EQ(run.WaitFor(15s), 1) << "still running after 15 s, or ended otherwise; stderr: " << Stderr();
    EXPECT_EQ(WithoutAddress(Stderr()), WithoutAddress(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableDisplayTest,
    ::testing::Values(UnusableDisplayCase{"x_server_that_accepts_and_never_answers", true, nullptr},
                      // Qt starts without a screen and fails only when the box's window is made.
                      UnusableDisplayCase{"linuxfb_without_a_framebuffer", false, "linuxfb:fb=/nonexistent/fb0"}),
    RowName());

// A display that answers is given as long as the box waits for its click; when that
// display goes away, the run ends as any failed one.
TEST_F(DisplayRunTest, BoxOnAnsweringDisplayOutlastsTheBoundAndEndsWithItsDisplay) {
    const std::string expected = ReportWithoutDisplay();
    const fs::path xvfb = "/usr/bin/Xvfb";
    if (!fs::exists(xvfb)) GTEST_SKIP() << "no " << xvfb;
    // Xvfb picks a free display number itself and writes it once it takes connections.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    SpawnOptions options;
    options.argv = {xvfb.string(), "-displayfd", "9", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
    options.environment = EnvironmentWithout({});
    options.stderrFile = root_ / "xvfb.txt";
    options.inheritedFd = writeEnd.Get();
    ChildProcess server = ChildProcess::Spawn(options);
    writeEnd.Reset();
    std::string number;
    for (pollfd watched{readEnd.Get(), POLLIN, 0}; !number.ends_with('\n') && ::poll(&watched, 1, 10000) == 1;) {
        char c = 0;
        if (::read(readEnd.Get(), &c, 1) != 1) break;
        number += c;
    }
    if (!number.ends_with('\n')) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(root_ / "xvfb.txt");
    const int display = std::stoi(number);

    ChildProcess run = StartFailingRun({"DISPLAY=:" + std::to_string(display)});
    EXPECT_EQ(run.WaitFor(9s), std::nullopt) << "the box did not wait for its click; stderr: " << Stderr();
    if (fs::exists("/usr/bin/xwininfo")) {
        const std::string windows = Output("DISPLAY=:" + std::to_string(display) + " /usr/bin/xwininfo -root -tree");
        EXPECT_NE(windows.find("\"アプリケーションエラー\""), std::string::npos) << "no box on the display: " << windows;
    }
    server.Kill(SIGTERM);
    EXPECT_TRUE(server.WaitFor(10s));
    ASSERT_EQ(run.WaitFor(15s), 1) << Stderr();
    EXPECT_EQ(WithoutAddress(Stderr()), WithoutAddress(expected));
}

}  // namespace
}  // namespace patchrunner
