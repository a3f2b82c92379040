#include "cli_process.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tabload::windows::test {

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// The quoting the C runtime undoes when it splits the command line.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// This process's environment with `overrides` set over it, as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& overrides) {
    std::map<std::wstring, std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            const std::size_t eq = text.find(L'=', 1);
            if (eq != std::wstring::npos) entries[text.substr(0, eq)] = text.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : overrides) entries[Wide(name)] = Wide(value);
    std::wstring block;
    for (const auto& [name, value] : entries) block += name + L"=" + value + L'\0';
    return block + L'\0';
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return file;
}

}  // namespace

std::filesystem::path CliBesideProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetModuleFileNameW failed");
    return std::filesystem::path(path).parent_path() / "tabload-cli.exe";
}

namespace {

// Started with standard input from NUL and its output in files of `folder`.
HANDLE Start(const std::filesystem::path& folder, const CliRun& run, const std::filesystem::path& program) {
    Handle in{InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING)};
    Handle out{InheritableFile(folder / "stdout.txt", GENERIC_WRITE, CREATE_ALWAYS)};
    Handle err{InheritableFile(folder / "stderr.txt", GENERIC_WRITE, CREATE_ALWAYS)};
    std::wstring commandLine = Quoted(program.wstring());
    for (const std::string& arg : run.args) commandLine += L" " + Quoted(Wide(arg));
    std::wstring environment = EnvironmentBlock(run.env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.h;
    startup.hStdOutput = out.h;
    startup.hStdError = err.h;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process))
        throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(GetLastError()) +
                                 ")");
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

StartedCli::StartedCli(void* process, std::filesystem::path folder) : process_(process), folder_(std::move(folder)) {}

StartedCli::~StartedCli() {
    if (!waited_) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
}

CliOutput StartedCli::Wait() {
    if (WaitForSingleObject(process_, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, INFINITE);
    }
    waited_ = true;
    CliOutput output;
    GetExitCodeProcess(process_, &output.exitCode);
    output.out = FileText(folder_ / "stdout.txt");
    output.err = FileText(folder_ / "stderr.txt");
    return output;
}

std::unique_ptr<StartedCli> StartCli(const std::filesystem::path& folder, const CliRun& run) {
    return std::make_unique<StartedCli>(Start(folder, run, CliBesideProgram()), folder);
}

CliOutput RunCli(const std::filesystem::path& folder, const CliRun& run, const std::filesystem::path& program) {
    return StartedCli(Start(folder, run, program), folder).Wait();
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tabload-cli-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tabload::windows::test
