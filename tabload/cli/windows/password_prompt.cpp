#include "password_prompt.h"

#include <windows.h>
#include <winternl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console_input.h"
#include "signal_cancellation.h"

// ntdll's lock of the process environment block, which MinGW's headers do not declare.
extern "C" NTSYSAPI VOID NTAPI RtlAcquirePebLock();
extern "C" NTSYSAPI VOID NTAPI RtlReleasePebLock();

namespace tabload {

namespace windows {

namespace {
std::atomic<HANDLE> silencedInput{nullptr};
std::atomic<DWORD> savedInputMode{0};
}  // namespace

void KeepConsoleInputMode(HANDLE input, DWORD mode) noexcept {
    savedInputMode.store(mode);
    silencedInput.store(input);
}

void RestoreConsoleInputMode() noexcept {
    if (const HANDLE input = silencedInput.exchange(nullptr)) ::SetConsoleMode(input, savedInputMode.load());
}

}  // namespace windows

namespace {

constexpr std::string_view kVariable = "ISC_PASSWORD";

// The environment block the process parameters point at: what other programs
// read of the process and what programs it starts inherit. The block follows the
// command line in the parameters in every Windows since NT.
wchar_t* ProcessEnvironmentBlock() noexcept {
    struct ParametersToEnvironment {
        RTL_USER_PROCESS_PARAMETERS known;
        PVOID environment;
    };
    PROCESS_BASIC_INFORMATION basic{};
    if (::NtQueryInformationProcess(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return nullptr;
    const auto* parameters =
        reinterpret_cast<const ParametersToEnvironment*>(basic.PebBaseAddress->ProcessParameters);
    return static_cast<wchar_t*>(parameters->environment);
}

// The memory of the block's allocation from the block on: an older block (the one
// the process started with, which Wine keeps beside the current one) may lie there.
std::span<wchar_t> EnvironmentRoom(wchar_t* block) noexcept {
    MEMORY_BASIC_INFORMATION region{};
    if (!block || !::VirtualQuery(block, &region, sizeof region) || region.Protect != PAGE_READWRITE) return {};
    const auto end = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    return {block, static_cast<std::size_t>(end - reinterpret_cast<char*>(block)) / sizeof(wchar_t)};
}

bool NamesVariable(const wchar_t* entry, std::wstring_view name) noexcept {
    return ::_wcsnicmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == L'=';
}

// The C runtime keeps a copy of the environment apart from the process's block:
// both lose the value. The runtime's entries and every entry of the name in the
// block's memory are overwritten where they stand, as the block the process
// started with may lie beside the current one; then the variable goes.
std::optional<Secret> TakeFromEnvironment() {
    std::optional<Secret> password;
    for (char** entry = _environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.size() <= kVariable.size() || text[kVariable.size()] != '=' ||
            ::_strnicmp(*entry, kVariable.data(), kVariable.size()) != 0)
            continue;
        char* value = *entry + kVariable.size() + 1;
        if (!password) password = Secret::CopyOf(value);
        WipeBytes(value, std::strlen(value));
    }
    const std::wstring name(kVariable.begin(), kVariable.end());
    bool inBlock = false;
    ::RtlAcquirePebLock();
    wchar_t* const block = ProcessEnvironmentBlock();
    for (wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1) {
        if (!NamesVariable(entry, name) || password) continue;
        // Only in the block: set after the runtime started.
        const wchar_t* value = entry + name.size() + 1;
        const std::size_t length = std::wcslen(value);
        std::string bytes(length * 3 + 1, '\0');
        const int converted = ::WideCharToMultiByte(CP_ACP, 0, value, static_cast<int>(length), bytes.data(),
                                                    static_cast<int>(bytes.size()), nullptr, nullptr);
        password = Secret::CopyOf(std::string_view(bytes.data(), converted > 0 ? converted : 0));
        WipeBytes(bytes.data(), bytes.size());
    }
    // Every entry of the name in the room, the current block's and an older one's;
    // not with NULs, which would end a block there.
    const std::span<wchar_t> room = EnvironmentRoom(block);
    for (std::size_t at = 0; at + name.size() < room.size(); ++at) {
        if ((at > 0 && room[at - 1] != L'\0') || !NamesVariable(&room[at], name)) continue;
        for (std::size_t i = at + name.size() + 1; i < room.size() && room[i]; ++i) room[i] = L'0';
        inBlock = true;
    }
    ::RtlReleasePebLock();
    if (inBlock) ::SetEnvironmentVariableW(name.c_str(), nullptr);
    if (password) ::_putenv((std::string(kVariable) + "=").c_str());
    return password;
}

// Echo and line editing off for its lifetime, back on however the prompt ends;
// a stop that ends the program from the control handler's thread puts them back
// there. Ctrl+C stays a signal (processed input), not a key of the line.
class SilentConsole {
public:
    explicit SilentConsole(HANDLE input) : input_(input), silenced_(::GetConsoleMode(input, &saved_) != 0) {
        if (!silenced_) return;
        windows::KeepConsoleInputMode(input_, saved_);
        ::SetConsoleMode(input_, (saved_ | ENABLE_PROCESSED_INPUT) & ~DWORD{ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT});
    }
    ~SilentConsole() {
        if (silenced_) windows::RestoreConsoleInputMode();
    }
    SilentConsole(const SilentConsole&) = delete;
    SilentConsole& operator=(const SilentConsole&) = delete;

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool silenced_;
};

// How long a wait for a key lasts between looks at the stop signals: a blocked
// console read is not ended by Ctrl+C everywhere (Wine keeps waiting).
constexpr DWORD kStopLookMilliseconds = 50;

// One line, taken key by key into a buffer that is wiped, as on Linux; a line
// longer than a connection can carry is cut one byte beyond it. Backspace takes
// back the last byte. A stop ends the line.
Secret ReadLine(HANDLE input) {
    std::array<char, 256> buffer{};
    std::size_t length = 0;
    INPUT_RECORD record{};
    bool ended = false;
    while (!ended && ReceivedSignal() == 0) {
        if (::WaitForSingleObject(input, kStopLookMilliseconds) != WAIT_OBJECT_0) continue;
        DWORD got = 0;
        if (!::ReadConsoleInputA(input, &record, 1, &got)) break;
        if (got != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const char c = record.Event.KeyEvent.uChar.AsciiChar;
        for (WORD i = 0; i < record.Event.KeyEvent.wRepeatCount && !ended; ++i) {
            if (c == '\r' || c == '\n')
                ended = true;
            else if (c == '\b')
                length -= length > 0 ? 1 : 0;
            else if (c != '\0' && length < buffer.size())
                buffer[length++] = c;
        }
    }
    Secret line = Secret::CopyOf(std::string_view(buffer.data(), length));
    WipeBytes(buffer.data(), buffer.size());
    WipeBytes(reinterpret_cast<char*>(&record), sizeof record);
    return line;
}

}  // namespace

Secret ReadPassword() {
    if (std::optional<Secret> fromEnvironment = TakeFromEnvironment()) return std::move(*fromEnvironment);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return Secret();
    Secret password;
    {
        // Silent before the prompt shows: keys typed ahead of it are not echoed either.
        const SilentConsole silent(input);
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        password = ReadLine(input);
    }
    std::fputc('\n', stderr);
    return password;
}

}  // namespace tabload
