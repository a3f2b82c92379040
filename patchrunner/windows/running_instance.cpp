#include "running_instance.h"

#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {

Probe LookAtApplication(std::wstring_view mutexName, const std::wstring& executable) {
    const std::wstring name(mutexName);
    const UniqueHandle mutex(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()));
    if (mutex) return {ProbeResult::Running, {}, {}};
    const DWORD mutexError = ::GetLastError();
    // A mutex we may not open still exists: its owner runs.
    if (mutexError == ERROR_ACCESS_DENIED) return {ProbeResult::Running, {}, {}};
    if (mutexError != ERROR_FILE_NOT_FOUND)
        return {ProbeResult::Unknown, "the mutex cannot be looked at: " + SystemText(mutexError), Narrow(executable)};

    // OPEN_EXISTING with every sharing allowed: nothing is created or truncated, and only
    // a process running from the file (an image section) refuses the write access.
    const UniqueHandle file(::CreateFileW(executable.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return {ProbeResult::Ended, {}, {}};
    const DWORD fileError = ::GetLastError();
    if (fileError == ERROR_FILE_NOT_FOUND || fileError == ERROR_PATH_NOT_FOUND) return {ProbeResult::Ended, {}, {}};
    if (fileError == ERROR_SHARING_VIOLATION || fileError == ERROR_LOCK_VIOLATION)
        return {ProbeResult::Running, {}, {}};
    return {ProbeResult::Unknown, "the executable cannot be looked at: " + SystemText(fileError), Narrow(executable)};
}

}  // namespace patchrunner::windows
