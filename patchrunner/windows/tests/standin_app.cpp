// The application's stand-in for the Windows tests: runs until it is ended.
// Started without arguments, as the updater starts the application, it writes
// "started.txt" beside itself (its current folder, its argument count and its process
// id, one a line) and then signals the event "Local\patchrunner-standin-started", and
// also the event named by PATCHRUNNER_STANDIN_STARTED_EVENT when that is set, so that
// tests running side by side never take another's start for their own.
// With "--mutex NAME" it creates and holds that mutex, as the application does, and
// exits with 2 when the system refuses the name; with "--ready EVENT" it then signals
// that event, so a test knows it has got so far.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "unique_handle.h"
#include "wide_text.h"

using patchrunner::windows::Narrow;
using patchrunner::windows::UniqueHandle;

namespace {

void Signal(const wchar_t* eventName) {
    const UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName));
    if (event) ::SetEvent(event.Get());
}

void RecordStart(int argc) {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring current(32768, L'\0');
    current.resize(::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    {
        std::ofstream record(std::filesystem::path(self).parent_path() / L"started.txt", std::ios::binary);
        record << Narrow(current) << '\n' << argc - 1 << '\n' << ::GetCurrentProcessId() << '\n';
    }
    Signal(L"Local\\patchrunner-standin-started");
    wchar_t ownEvent[256];
    const DWORD length = ::GetEnvironmentVariableW(L"PATCHRUNNER_STANDIN_STARTED_EVENT", ownEvent, 256);
    if (length > 0 && length < 256) Signal(ownEvent);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 1) RecordStart(argc);
    UniqueHandle mutex;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring_view option = argv[i];
        if (option == L"--mutex") {
            mutex = UniqueHandle(::CreateMutexW(nullptr, TRUE, argv[i + 1]));
            if (!mutex) return 2;
        } else if (option == L"--ready") {
            Signal(argv[i + 1]);
        }
    }
    ::Sleep(INFINITE);
    return 0;
}
