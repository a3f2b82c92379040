#include "folder_lock.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "errors.h"
#include "host_path.h"
#include "path_rules.h"
#include "platform_files.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner {

namespace {

// "Global\patchrunner-folder-" and FNV-1a of the folder as the system reaches it (links,
// short names and substituted drives resolved), case-folded as the file system compares
// names ("C:\App" and "c:\app" are one folder), without a trailing separator. Global:
// runs in other sessions (another user on the same machine) update the same folder.
// Throws ENotSupportedException without a full path.
std::wstring FolderLockName(const std::string& folder) {
    const std::wstring full = windows::CaseFolded(windows::Widen(host_path::Resolved(folder.empty() ? "." : folder)));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-8 bytes
    for (const char c : windows::Narrow(full)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    wchar_t digits[17];
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Global\\patchrunner-folder-") + digits;
}

}  // namespace

// A mutex is owned by a thread: the run takes and releases it on its main thread.
struct FolderLock::Held {
    windows::UniqueHandle mutex;

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit Held(windows::UniqueHandle owned) : mutex(std::move(owned)) {}
    ~Held() { ::ReleaseMutex(mutex.Get()); }
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

FolderLock FolderLock::Acquire(const std::string& folder) {
    std::wstring name;
    try {
        name = FolderLockName(folder);
    } catch (const Exception&) {
        return FolderLock(nullptr);  // no full path: the run's own checks fail on it
    }
    // Default security attributes: the handle is not inherited by the application. A
    // mutex another user's run made may not be opened here: it is there until that run
    // ends, so it is waited out.
    windows::UniqueHandle mutex;
    for (;;) {
        mutex = windows::UniqueHandle(::CreateMutexW(nullptr, FALSE, name.c_str()));
        if (mutex) break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED) platform::RaiseSystemError(platform::OsError{static_cast<long>(error)}, folder);
        ::Sleep(200);
    }
    // An abandoned mutex is taken as well: the run that held it has died.
    const DWORD waited = ::WaitForSingleObject(mutex.Get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        platform::RaiseSystemError(platform::OsError{static_cast<long>(::GetLastError())}, folder);
    return FolderLock(std::make_unique<Held>(std::move(mutex)));
}

}  // namespace patchrunner
