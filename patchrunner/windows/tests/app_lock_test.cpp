// The look at the running application, against a real stand-in process under Wine:
// its mutex, and its executable while a process runs from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "app_lock.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

namespace fs = std::filesystem;
using test::ProgramFolder;
using test::TempFolder;

// A started stand-in; ended and waited for when it goes out of scope.
class Standin {
public:
    Standin(const fs::path& executable, std::wstring arguments) {
        std::wstring commandLine = L"\"" + executable.wstring() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started))
            throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
        process_ = UniqueHandle(started.hProcess);
        UniqueHandle thread(started.hThread);
    }
    ~Standin() { End(); }

    void End() {
        if (!process_) return;
        ::TerminateProcess(process_.Get(), 1);
        ::WaitForSingleObject(process_.Get(), INFINITE);
        process_.Reset();
    }

    /// Waits until it ends on its own and gives its exit code.
    DWORD ExitCode() {
        ::WaitForSingleObject(process_.Get(), INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_.Get(), &code);
        process_.Reset();
        return code;
    }

private:
    UniqueHandle process_;
};

class RunningInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        executable_ = folder_.path() / L"Corvane.exe";
        fs::copy_file(ProgramFolder() / L"patchrunner_win_standin.exe", executable_);
    }

    // A name of this process alone, so that tests never see each other's objects.
    static std::wstring OwnName(const wchar_t* stem) {
        return std::wstring(L"Local\\patchrunner-test-") + stem + L"-" + std::to_wstring(::GetCurrentProcessId());
    }

    Probe Look(std::wstring_view mutexName) const {
        return LookAtApplication(Narrow(mutexName), Narrow(executable_.wstring()));
    }

    TempFolder folder_;
    fs::path executable_;
};

TEST_F(RunningInstanceTest, NothingRunningCountsAsEnded) {
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Ended);
}

TEST_F(RunningInstanceTest, MissingExecutableCountsAsEnded) {
    fs::remove(executable_);
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Ended);
}

TEST_F(RunningInstanceTest, RunningExecutableIsSeenWithoutAnyMutex) {
    Standin standin(executable_, L"");
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Running);
    standin.End();
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Ended);
}

// What is looked at when the executable refuses writing because it is read-only (Wine
// run by root lets it be opened anyway, so the look is tried on its own too).
TEST_F(RunningInstanceTest, ReadOnlyExecutableIsSeenRunningOnlyWhileAProcessRunsFromIt) {
    ASSERT_TRUE(::SetFileAttributesW(executable_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Ended);
    EXPECT_EQ(LookAtProcessesOf(Narrow(executable_.wstring())).result, ProbeResult::Ended);
    // A copy of the same name elsewhere is another file.
    const fs::path copy = folder_.path() / L"elsewhere" / L"Corvane.exe";
    fs::create_directories(copy.parent_path());
    fs::copy_file(executable_, copy);
    Standin other(copy, L"");
    EXPECT_EQ(LookAtProcessesOf(Narrow(executable_.wstring())).result, ProbeResult::Ended);
    Standin standin(executable_, L"");
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Running);
    EXPECT_EQ(LookAtProcessesOf(Narrow(executable_.wstring())).result, ProbeResult::Running);
    standin.End();
    EXPECT_EQ(Look(OwnName(L"absent")).result, ProbeResult::Ended);
    EXPECT_EQ(LookAtProcessesOf(Narrow(executable_.wstring())).result, ProbeResult::Ended);
    ::SetFileAttributesW(executable_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RunningInstanceTest, HeldMutexIsSeenWhateverTheExecutable) {
    const std::wstring mutexName = OwnName(L"mutex");
    const std::wstring readyName = OwnName(L"ready");
    const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    ASSERT_TRUE(ready);
    // Another copy runs, so only the mutex can tell that it runs.
    const fs::path other = folder_.path() / L"Other.exe";
    fs::copy_file(executable_, other);
    Standin standin(other, L"--mutex " + mutexName + L" --ready " + readyName);
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), INFINITE), WAIT_OBJECT_0);

    EXPECT_EQ(Look(mutexName).result, ProbeResult::Running);
    standin.End();
    EXPECT_EQ(Look(mutexName).result, ProbeResult::Ended);
}

TEST_F(RunningInstanceTest, ApplicationsMutexNameCanBeCreatedAndSeen) {
    const std::wstring readyName = OwnName(L"ready");
    const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    ASSERT_TRUE(ready);
    const fs::path other = folder_.path() / L"Other.exe";
    fs::copy_file(executable_, other);
    Standin standin(other, L"--mutex " + Widen(kRunningInstanceMutex) + L" --ready " + readyName);
    ASSERT_EQ(::WaitForSingleObject(ready.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(Look(Widen(kRunningInstanceMutex)).result, ProbeResult::Running);
}

// Why the name had to change: the system refuses "Globals\corvaneA" to its creator.
TEST_F(RunningInstanceTest, OriginalMutexNameIsRefusedByTheSystem) {
    Standin standin(executable_, L"--mutex Globals\\corvaneA");
    EXPECT_EQ(standin.ExitCode(), 2u);
}

// A folder where the executable should be refuses writing, but says nothing of a process.
TEST_F(RunningInstanceTest, ExecutableRefusedForAnotherReasonCannotTell) {
    fs::remove(executable_);
    fs::create_directory(executable_);
    const Probe look = Look(OwnName(L"absent"));
    EXPECT_EQ(look.result, ProbeResult::Unknown);
    EXPECT_NE(look.reason.find("executable"), std::string::npos);
}

}  // namespace
}  // namespace patchrunner::windows
