/*
 * Decides whether the application is running, has ended or cannot be judged, trying the cheapest
 * evidence first. An existing mutex settles it as running; without one, the executable is opened
 * for writing, which Windows refuses while a process runs from it. A read-only file refuses in any
 * case, so then the process list is searched for an image with the same file identity. Errors that
 * prove neither state become Unknown, with a reason and the path.
 */
#include "app_lock.h"

#include <windows.h>
#include <tlhelp32.h>

#include <iterator>
#include <memory>
#include <optional>

#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner {
namespace {

using windows::Narrow;
using windows::SystemText;
using windows::UniqueHandle;
using windows::Widen;

// Volume serial number and file index together name a file on disk, so different spellings of a
// path, in case or short names, compare equal.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Reading the attributes needs no right that a read-only or running file refuses.
std::optional<FileIdentity> IdentityOf(const wchar_t* path) {
    const UniqueHandle file(::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // A file that cannot be opened and one that cannot be queried both give no identity.
    if (!file || !::GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// "C:\app\corvane.exe" gives "corvane.exe", and so does "C:corvane.exe" because the colon counts
// as a separator.
std::wstring NamePart(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Unreadable attributes and directories give false, which leaves a refused write in
// LookAtApplication as Unknown.
bool IsReadOnlyFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The look for a read-only executable, on its UTF-16 path.
Probe LookAtProcessesOf(const std::wstring& executable) {
    const std::optional<FileIdentity> wanted = IdentityOf(executable.c_str());
    if (!wanted) return {ProbeResult::Ended, {}, {}};  // gone since
    struct SnapshotCloser {
        void operator()(HANDLE snapshot) const noexcept { ::CloseHandle(snapshot); }
    };
    const HANDLE taken = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Failure is INVALID_HANDLE_VALUE, not null, so it must be caught before the unique_ptr takes
    // ownership and would close it.
    if (taken == INVALID_HANDLE_VALUE)
        return {ProbeResult::Unknown, "the processes cannot be listed: " + SystemText(::GetLastError()),
                Narrow(executable)};
    const std::unique_ptr<void, SnapshotCloser> snapshot(taken);
    const std::wstring name = NamePart(executable);
    std::optional<std::string> undecided;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // Process 0 is the system's idle process and cannot be opened; the updater's own process
        // is no evidence about the application.
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == ::GetCurrentProcessId()) continue;
        const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[32768];
        // Set again for each process, because the query overwrites it with the length of the path.
        DWORD size = static_cast<DWORD>(std::size(image));
        if (process && ::QueryFullProcessImageNameW(process.Get(), 0, image, &size)) {
            // wanted holds a value here, so an image without an identity never matches.
            if (IdentityOf(image) == wanted) return {ProbeResult::Running, {}, {}};
        } else if (SameName(entry.szExeFile, name)) {
            // Only remembered, since a later process may still prove to be running from the file,
            // and that answer outranks Unknown. Unreadable processes of other names are ignored.
            undecided = "process " + std::to_string(entry.th32ProcessID) + " of the same name cannot be looked at: " +
                        SystemText(::GetLastError());
        }
    }
    if (undecided) return {ProbeResult::Unknown, *undecided, Narrow(executable)};
    return {ProbeResult::Ended, {}, {}};
}

}  // namespace

Probe LookAtProcessesOf(const std::string& executable) { return LookAtProcessesOf(Widen(executable)); }

Probe LookAtApplication(std::string_view mutexName, const std::string& executablePath) {
    const std::wstring name = Widen(mutexName);
    const std::wstring executable = Widen(executablePath);
    // Opening never creates the mutex, so the look cannot make the application seem to run.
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
    // With no executable on disk there is nothing left to protect, so this counts as ended.
    if (fileError == ERROR_FILE_NOT_FOUND || fileError == ERROR_PATH_NOT_FOUND) return {ProbeResult::Ended, {}, {}};
    if (fileError == ERROR_SHARING_VIOLATION || fileError == ERROR_LOCK_VIOLATION)
        return {ProbeResult::Running, {}, {}};
    // A read-only file refuses writing whether or not anything runs from it.
    if (fileError == ERROR_ACCESS_DENIED && IsReadOnlyFile(executable)) return LookAtProcessesOf(executable);
    // Access denied on a file without the read-only attribute also ends here, as permissions alone
    // can cause it.
    return {ProbeResult::Unknown, "the executable cannot be looked at: " + SystemText(fileError), Narrow(executable)};
}

}  // namespace patchrunner
