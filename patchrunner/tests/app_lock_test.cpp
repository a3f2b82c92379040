// The look at the application's lock, and where the lock file lies.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app_lock.h"
#include "errors.h"
#include "messages.h"
#include "updater_run.h"
#include "row_name.h"
#include "test_support.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

TEST(LockFileName, ReplacesSeparatorsOfTheInstanceName) {
    EXPECT_EQ(LockFileName(kRunningInstanceName), "Globals_corvaneA.lock");
    EXPECT_EQ(LockFileName("a/b\\c"), "a_b_c.lock");
}

struct PlaceCase {
    const char* name;
    std::map<std::string, std::string> environment;  // "{tmp}" stands for a real folder
    std::string expected;
};

class LockFilePathTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LockFilePathTest, PicksTheFolder) {
    const TempDir dir;
    WriteFile(dir / "not_a_folder", "");
    auto expand = [&](std::string text) {
        if (const auto at = text.find("{tmp}"); at != std::string::npos) text.replace(at, 5, dir.Path().string());
        return text;
    };
    const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
        const auto found = GetParam().environment.find(name);
        if (found == GetParam().environment.end()) return std::nullopt;
        return expand(found->second);
    };
    EXPECT_EQ(LockFilePath(lookup), expand(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LockFilePathTest,
    ::testing::Values(
        PlaceCase{"runtime_folder",
                  {{"XDG_RUNTIME_DIR", "{tmp}"}, {"XDG_CACHE_HOME", "/cache"}, {"HOME", "/home/u"}},
                  "{tmp}/Globals_corvaneA.lock"},
        PlaceCase{"runtime_folder_with_separator", {{"XDG_RUNTIME_DIR", "{tmp}/"}}, "{tmp}/Globals_corvaneA.lock"},
        PlaceCase{"runtime_not_a_folder_gives_cache",
                  {{"XDG_RUNTIME_DIR", "{tmp}/not_a_folder"}, {"XDG_CACHE_HOME", "/cache"}, {"HOME", "/home/u"}},
                  "/cache/Globals_corvaneA.lock"},
        PlaceCase{"runtime_missing_gives_cache",
                  {{"XDG_RUNTIME_DIR", "{tmp}/missing"}, {"XDG_CACHE_HOME", "/cache"}},
                  "/cache/Globals_corvaneA.lock"},
        PlaceCase{"no_cache_gives_home_cache", {{"HOME", "/home/u"}}, "/home/u/.cache/Globals_corvaneA.lock"}),
    test::RowName());

class ApplicationRunningTest : public ::testing::Test {
protected:
    UniqueFd Hold(const fs::path& path, int operation) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_TRUE(fd);
        EXPECT_EQ(::flock(fd.Get(), operation), 0);
        return fd;
    }
    // Another open file description of the same file takes the lock the application would take.
    bool ExclusiveLockFree(const fs::path& path) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    }

    TempDir dir_;
    fs::path lock_ = dir_ / "Globals_corvaneA.lock";
};

TEST_F(ApplicationRunningTest, HeldExclusiveLockMeansRunning) {
    const UniqueFd held = Hold(lock_, LOCK_EX);
    EXPECT_EQ(ProbeApplication(lock_).result, ProbeResult::Running);
}

TEST_F(ApplicationRunningTest, MissingFileMeansEndedAndIsNotCreated) {
    EXPECT_EQ(ProbeApplication(lock_).result, ProbeResult::Ended);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_)));
}

TEST_F(ApplicationRunningTest, FreeLockMeansEndedAndIsNotKept) {
    WriteFile(lock_, "");
    EXPECT_EQ(ProbeApplication(lock_).result, ProbeResult::Ended);
    EXPECT_TRUE(ExclusiveLockFree(lock_));
}

struct UndecidedCase {
    const char* name;
    std::function<void(const fs::path& lock, const fs::path& folder)> setUp;
};

class UndecidedProbeTest : public ApplicationRunningTest, public ::testing::WithParamInterface<UndecidedCase> {};

// Each of these once counted as "ended", so the update ran while the application held its lock.
TEST_P(UndecidedProbeTest, CannotTellAndSaysWhy) {
    GetParam().setUp(lock_, dir_.Path());
    const Probe probe = ProbeApplication(lock_);
    EXPECT_EQ(probe.result, ProbeResult::Unknown);
    EXPECT_FALSE(probe.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UndecidedProbeTest,
    ::testing::Values(UndecidedCase{"link_to_a_held_lock",
                                    [](const fs::path& lock, const fs::path& folder) {
                                        WriteFile(folder / "real.lock", "");
                                        fs::create_symlink(folder / "real.lock", lock);
                                    }},
                      UndecidedCase{"fifo_in_its_place",
                                    [](const fs::path& lock, const fs::path&) {
                                        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
                                    }},
                      UndecidedCase{"file_of_another_user",
                                    [](const fs::path& lock, const fs::path&) {
                                        WriteFile(lock, "", 0644);
                                        ASSERT_EQ(::chown(lock.c_str(), ::geteuid() + 1, ::getegid()), 0)
                                            << "needs root";
                                    }}),
    test::RowName());

TEST(WaitForApplicationEnd, GivesUpOnlyAfterLooksThatCannotTellForTheLimit) {
    const TempDir dir;
    const fs::path lock = dir / "Globals_corvaneA.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    RunSettings settings;
    settings.lookAtApplication = [&lock] { return ProbeApplication(lock.string()); };
    settings.pause = std::chrono::milliseconds(10);
    settings.undecidedLimit = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    try {
        WaitForApplicationEnd(settings);
        ADD_FAILURE() << "a look that cannot tell counted as ended";
    } catch (const EInOutError& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with(messages::kApplicationStateUnknown)) << failure.what();
        EXPECT_EQ(failure.path(), lock.string());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, settings.undecidedLimit);
}

}  // namespace
}  // namespace patchrunner
