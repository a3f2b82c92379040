// patchrunner.exe replacing read-only files for an ordinary user, for whom a read-only
// file refuses what it refuses on Windows (root passes every check under Wine; ctest
// runs these tests as an ordinary user, see run_as_ordinary_user.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/row_name.h"
#include "e2e_support.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

fs::path UpdaterPath() {
    std::wstring path = Widen(PATCHRUNNER_EXE);
    // The build names it as the host sees it; Wine reaches the host's root as Z:.
    if (path.starts_with(L'/')) {
        path = L"Z:" + path;
        std::replace(path.begin(), path.end(), L'/', L'\\');
    }
    return path;
}

std::string Standin() { return ReadFile(ProgramFolder() / L"patchrunner_win_standin.exe"); }

// Why a read-only file would not refuse to be written here, if it would not.
std::optional<std::string> WhyReadOnlyDoesNotHold(const fs::path& folder) {
    const fs::path probe = folder / L"read-only-probe";
    WriteFile(probe, "probe", FILE_ATTRIBUTE_READONLY);
    const UniqueHandle written(
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(probe.c_str());
    if (!written) return std::nullopt;
    return "a read-only file opens for writing: this user passes every permission check (root under Wine)";
}

struct ReadOnlyCase {
    const char* name;
    const wchar_t* folder;  // below the application folder, "" for the folder itself
    DWORD oldAttributes;
    DWORD newAttributes;
};

void PrintTo(const ReadOnlyCase& row, std::ostream* out) { *out << row.name; }

class ReadOnlyUpdateTest : public ::testing::TestWithParam<ReadOnlyCase> {
protected:
    // Read-only files would outlast the temp folder's own removal.
    void TearDown() override { RemoveTree(temp_.path() / L"app"); }

    TempFolder temp_;
};

// The version a run should leave, below `app`.
void WriteNewVersion(const fs::path& app, const ReadOnlyCase& row) {
    WriteFile(app / L"Corvane.exe", Standin());
    WriteFile(app / L"keep.txt", "kept", FILE_ATTRIBUTE_READONLY);
    WriteFile(app / row.folder / L"a.txt", "new a", row.newAttributes);
    fs::create_directories(app / L"Update");
}

// Once failed after every file was in place: the read-only backup could not be deleted,
// so the committed journal stayed, the application was not started, and every later run
// failed the same.
TEST_P(ReadOnlyUpdateTest, ReplacesTheFileRemovesTheBackupAndStartsTheApplication) {
    if (const auto reason = WhyReadOnlyDoesNotHold(temp_.path())) GTEST_SKIP() << *reason;
    const ReadOnlyCase& row = GetParam();
    const fs::path app = temp_.path() / L"app";
    const fs::path update = app / L"Update" / L"Corvane";
    WriteFile(app / L"Corvane.exe", Standin());
    WriteFile(app / L"keep.txt", "kept", FILE_ATTRIBUTE_READONLY);
    WriteFile(app / row.folder / L"a.txt", "old a", row.oldAttributes);
    WriteFile(update / row.folder / L"a.txt", "new a", row.newAttributes);

    const std::wstring startedName = L"Local\\patchrunner-read-only-started-" + std::to_wstring(::GetCurrentProcessId());
    const UniqueHandle started(::CreateEventW(nullptr, TRUE, FALSE, startedName.c_str()));
    ASSERT_TRUE(started);
    UpdaterRun run(UpdaterPath(), {(app / L"Corvane.exe").wstring()},
                   {L"PATCHRUNNER_ERROR_TO_STDERR=1", L"PATCHRUNNER_STANDIN_STARTED_EVENT=" + startedName});
    ASSERT_EQ(run.Wait(30s), 0u) << run.Stderr();
    EXPECT_EQ(run.Stderr(), "");
    ASSERT_EQ(::WaitForSingleObject(started.Get(), 20000), WAIT_OBJECT_0) << "the application was not started";
    // The stand-in runs until it is ended, and holds its folder while it runs.
    DWORD processId = 0;
    {
        std::ifstream record(app / L"started.txt", std::ios::binary);
        std::string folder;
        int arguments = 0;
        std::getline(record, folder);
        record >> arguments >> processId;
    }
    const OwnProcess application(UniqueHandle(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId)));
    ASSERT_NE(application.Get(), nullptr);

    const fs::path expected = temp_.path() / L"expected";
    WriteNewVersion(expected, row);
    EXPECT_EQ(TakeSnapshot(app, {L"started.txt"}), TakeSnapshot(expected));
    RemoveTree(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadOnlyUpdateTest,
    ::testing::Values(ReadOnlyCase{"read_only_file_replaced", L"", FILE_ATTRIBUTE_READONLY, 0},
                      ReadOnlyCase{"read_only_hidden_file_replaced_by_a_read_only_one", L"lib",
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY}),
    patchrunner::test::RowName());

}  // namespace
}  // namespace patchrunner::windows
