// The error box turned into standard error output, as tests and scripted runs use it:
// a real process writes it, the test reads what arrived.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "error_box.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

namespace fs = std::filesystem;

// Runs the box program with `text` and the variable set, standard error into a file;
// gives its exit code and what it wrote.
std::pair<DWORD, std::string> ShowInChild(const std::string& text) {
    test::TempFolder folder;
    const fs::path output = folder.path() / L"stderr.txt";
    const fs::path program = test::ProgramFolder() / L"patchrunner_win_show_error_box.exe";
    DWORD exitCode = 0;
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const UniqueHandle file(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw std::runtime_error("cannot create the output file");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = file.Get();
        std::wstring commandLine = L"\"" + program.wstring() + L"\" \"" + Widen(text) + L"\"";
        ::SetEnvironmentVariableW(kErrorToStderrVariable, L"1");
        PROCESS_INFORMATION started{};
        const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                         nullptr, &startup, &started);
        ::SetEnvironmentVariableW(kErrorToStderrVariable, nullptr);
        if (!ok) throw std::runtime_error("CreateProcessW failed");
        const UniqueHandle process(started.hProcess);
        const UniqueHandle thread(started.hThread);
        ::WaitForSingleObject(process.Get(), INFINITE);
        ::GetExitCodeProcess(process.Get(), &exitCode);
    }
    std::ifstream in(output, std::ios::binary);
    return {exitCode, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST(ErrorBox, WithTheVariableTheTextGoesToStandardErrorUnchanged) {
    const std::string text =
        "EInOutError がモジュール patchrunner.exe の 0000000140001000 で発生しました。\r\n"
        "指定されたパスが見つかりません.\r\n";
    const auto [exitCode, written] = ShowInChild(text);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(written, text);
}

}  // namespace
}  // namespace patchrunner::windows
