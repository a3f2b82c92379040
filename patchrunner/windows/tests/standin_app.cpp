// The application's stand-in for the Windows tests: runs until it is ended. With
// "--mutex NAME" it first creates and holds that mutex, as the application does, and
// exits with 2 when the system refuses the name; with "--ready EVENT" it then signals
// that named event, so a test knows it has got so far.
#include <windows.h>

#include <string_view>

#include "unique_handle.h"

using patchrunner::windows::UniqueHandle;

int wmain(int argc, wchar_t** argv) {
    UniqueHandle mutex;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring_view option = argv[i];
        if (option == L"--mutex") {
            mutex = UniqueHandle(::CreateMutexW(nullptr, TRUE, argv[i + 1]));
            if (!mutex) return 2;
        } else if (option == L"--ready") {
            const UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[i + 1]));
            if (!ready) return 3;
            ::SetEvent(ready.Get());
        }
    }
    ::Sleep(INFINITE);
    return 0;
}
