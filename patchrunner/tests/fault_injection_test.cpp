// The fault injection of the tests, as the binary reads it from its environment.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fault_injection.h"
#include "row_name.h"

namespace patchrunner {
namespace {

struct HookCase {
    const char* name;
    const char* value;  ///< nullptr: unset
    int changes;        ///< changes seen, alternately by the hook and a copy of it
    bool killed;
};

class KillBeforeChangeTest : public ::testing::TestWithParam<HookCase> {};

// In a child, since the hook ends the process that calls it.
TEST_P(KillBeforeChangeTest, EndsTheProcessAtTheKthChangeOfAllCopies) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (GetParam().value != nullptr) ::setenv("PATCHRUNNER_KILL_BEFORE_CHANGE", GetParam().value, 1);
        else ::unsetenv("PATCHRUNNER_KILL_BEFORE_CHANGE");
        const std::function<void()> hook = KillBeforeChangeFromEnvironment();
        const std::function<void()> copy = hook;
        for (int change = 0; change < GetParam().changes; ++change) (change % 2 == 0 ? hook : copy)();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (GetParam().killed) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KillBeforeChangeTest,
                         ::testing::Values(HookCase{"Unset", nullptr, 5, false}, HookCase{"Empty", "", 5, false},
                                           HookCase{"FirstChange", "1", 1, true},
                                           HookCase{"SecondChangeSeenByTheCopy", "2", 2, true},
                                           HookCase{"ThirdChangeNotReached", "3", 2, false}),
                         test::RowName{});

}  // namespace
}  // namespace patchrunner
