// Starting the application through the shell, against the real stand-in under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_launch.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

namespace fs = std::filesystem;

struct StartRecord {
    std::string currentFolder;
    int arguments = -1;
    DWORD processId = 0;
};

StartRecord ReadRecord(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    StartRecord record;
    std::getline(in, record.currentFolder);
    in >> record.arguments >> record.processId;
    return record;
}

// Ends the started stand-in, which is not this process's child, by its id.
class EndedAtExit {
public:
    explicit EndedAtExit(DWORD processId)
        : process_(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId)) {}
    ~EndedAtExit() {
        if (!process_) return;
        ::TerminateProcess(process_.Get(), 1);
        ::WaitForSingleObject(process_.Get(), INFINITE);
    }
    explicit operator bool() const noexcept { return static_cast<bool>(process_); }

private:
    UniqueHandle process_;
};

TEST(StartApplication, OpensTheExecutableInItsFolderWithoutArguments) {
    const test::TempFolder folder;
    // A blank in the path: the executable must still be opened as one name.
    const fs::path application = folder.path() / L"Corvane App";
    fs::create_directory(application);
    const fs::path executable = application / L"Corvane.exe";
    fs::copy_file(test::ProgramFolder() / L"patchrunner_win_standin.exe", executable);
    const UniqueHandle started(::CreateEventW(nullptr, TRUE, FALSE, L"Local\\patchrunner-standin-started"));
    ASSERT_TRUE(started);

    StartApplication(Narrow(executable.wstring()), Narrow(application.wstring()));
    ASSERT_EQ(::WaitForSingleObject(started.Get(), INFINITE), WAIT_OBJECT_0);

    const StartRecord record = ReadRecord(application / L"started.txt");
    const EndedAtExit standin(record.processId);
    EXPECT_TRUE(standin);
    EXPECT_EQ(record.currentFolder, Narrow(application.wstring()));
    EXPECT_EQ(record.arguments, 0);
}

}  // namespace
}  // namespace patchrunner::windows
