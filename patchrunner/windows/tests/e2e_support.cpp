#include "e2e_support.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "wide_text.h"

namespace patchrunner::windows::test {
namespace {

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + Narrow(path.wstring()) + ": error " + std::to_string(::GetLastError()));
}

// The path as the system takes it without normalizing it, so that a name the host made
// (a trailing dot or blank) is reached as it is.
std::wstring Verbatim(const fs::path& path) {
    const std::wstring text = path.wstring();
    if (text.size() < 3 || text[1] != L':' || text[2] != L'\\') return text;
    return L"\\\\?\\" + text;
}

struct FindCloser {
    void operator()(HANDLE search) const noexcept { ::FindClose(search); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

struct Found {
    std::wstring name;
    DWORD attributes;
};

std::vector<Found> List(const fs::path& folder) {
    std::vector<Found> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE first = ::FindFirstFileW(Verbatim(folder / L"*").c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) Fail("cannot list", folder);
    const UniqueFind search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back({found.cFileName, found.dwFileAttributes});
    } while (::FindNextFileW(search.get(), &found));
    return entries;
}

std::string Marks(DWORD attributes) {
    std::string marks;
    if (attributes & FILE_ATTRIBUTE_READONLY) marks += " [R]";
    if (attributes & FILE_ATTRIBUTE_HIDDEN) marks += " [H]";
    if (attributes & FILE_ATTRIBUTE_SYSTEM) marks += " [S]";
    return marks;
}

// Short text as it is; anything else by size and hash, so that a whole executable stays one line.
std::string Describe(const std::string& content) {
    const bool printable = std::all_of(content.begin(), content.end(), [](char c) { return c >= ' ' && c != 127; });
    if (printable && content.size() <= 80) return content;
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "<%zu bytes, %016llx>", content.size(), static_cast<unsigned long long>(hash));
    return text;
}

void Walk(const fs::path& folder, const std::wstring& relative, const std::vector<std::wstring>& skipped,
          Snapshot& lines) {
    for (const Found& entry : List(folder)) {
        if (relative.empty() && std::find(skipped.begin(), skipped.end(), entry.name) != skipped.end()) continue;
        const std::wstring name = relative.empty() ? entry.name : relative + L"\\" + entry.name;
        const fs::path path = folder / entry.name;
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            lines.push_back(Narrow(name) + Marks(entry.attributes) + " -> link");
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back(Narrow(name) + "\\" + Marks(entry.attributes));
            Walk(path, name, {}, lines);
        } else {
            lines.push_back(Narrow(name) + Marks(entry.attributes) + " = " + Describe(ReadFile(path)));
        }
    }
}

// `argument` quoted so that the C runtime's parsing gives it back unchanged.
std::wstring Quoted(std::wstring_view argument) {
    std::wstring quoted = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < argument.size() && argument[i] == L'\\'; ++i) ++backslashes;
        if (i == argument.size()) {
            quoted.append(2 * backslashes, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(argument[i]);
    }
    quoted.push_back(L'"');
    return quoted;
}

// Wine's own export: the Unix path of a Windows one. Its presence tells that Wine runs us.
using UnixFileNameFunction = char*(CDECL*)(LPCWSTR);

UnixFileNameFunction WineUnixFileName() {
    static const auto function = reinterpret_cast<UnixFileNameFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return function;
}

bool UnderWine() { return WineUnixFileName() != nullptr; }

std::optional<std::string> UnixPath(const fs::path& path) {
    char* const name = WineUnixFileName()(path.c_str());
    if (name == nullptr) return std::nullopt;
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::string ShellQuoted(const fs::path& path) {
    const std::optional<std::string> unixPath = UnixPath(path);
    if (!unixPath) throw std::runtime_error("Wine gives no Unix path for " + Narrow(path.wstring()));
    std::string quoted = "'";
    for (const char c : *unixPath) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command of the host under Wine and gives its exit status, or nothing when
// it did not end in time. Wine gives no handle for a host program to wait on, so the
// command leaves its status in a file.
std::optional<int> RunOnHost(const std::string& command) {
    static int runs = 0;
    wchar_t temp[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) return std::nullopt;
    const fs::path status = fs::path(temp) / (L"patchrunner-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(++runs) + L".status");
    std::wstring commandLine =
        L"sh -c " + Quoted(Widen(command + "; echo $? > " + ShellQuoted(status)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return std::nullopt;
    if (started.hProcess != nullptr) {
        ::CloseHandle(started.hProcess);
        ::CloseHandle(started.hThread);
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::GetFileAttributesW(status.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::string text;
            {
                std::ifstream in(status, std::ios::binary);
                std::getline(in, text);
                if (in.eof()) text.clear();  // not yet written whole
            }
            if (!text.empty()) {
                ::DeleteFileW(status.c_str());
                return std::atoi(text.c_str());
            }
        }
        ::Sleep(10);
    }
    return std::nullopt;
}

// Wine shows a host symbolic link to a folder as a reparse point, so the host's own ln
// makes one.
std::optional<std::string> MakeHostLink(const fs::path& link, const fs::path& target) {
    const std::string command = "ln -s -- " + ShellQuoted(target) + " " + ShellQuoted(link);
    const std::optional<int> status = RunOnHost(command);
    if (!status) return "the host's shell did not run: " + command;
    if (*status != 0) return "the host's ln failed with " + std::to_string(*status) + ": " + command;
    return std::nullopt;
}

// Under Wine, Windows calls on a host link reach what it leads to, so the host removes it.
bool RemoveLink(const fs::path& path, DWORD attributes) {
    if (UnderWine()) return RunOnHost("rm -f -- " + ShellQuoted(path)) == 0;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
}

void RemoveEntry(const fs::path& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!RemoveLink(path, attributes)) Fail("cannot remove the link", path);
        return;
    }
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder)
        for (const Found& inner : List(path)) RemoveEntry(path / inner.name, inner.attributes);
    ::SetFileAttributesW(Verbatim(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    // Wine lets go of an ended process's current folder a little after the process has
    // ended; the application started in the folder is ended just before this.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (folder ? ::RemoveDirectoryW(Verbatim(path).c_str()) : ::DeleteFileW(Verbatim(path).c_str())) return;
        const DWORD error = ::GetLastError();
        // Wine lists no host link whose target is gone; only the host can remove one.
        if (folder && error == ERROR_DIR_NOT_EMPTY && UnderWine()) {
            if (RunOnHost("rm -rf -- " + ShellQuoted(path)) == 0) return;
            break;
        }
        if (error != ERROR_SHARING_VIOLATION) break;
        ::Sleep(10);
    }
    Fail("cannot remove", path);
}

// The layout of a mount point's reparse data, which the MinGW headers do not declare.
struct MountPointData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    wchar_t paths[1];
};

std::optional<std::string> MakeJunction(const fs::path& link, const fs::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return "CreateDirectoryW failed: " + SystemText(::GetLastError());
    const UniqueHandle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return "cannot open the junction's folder: " + SystemText(::GetLastError());
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const WORD printBytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::vector<char> buffer(offsetof(MountPointData, paths) + substituteBytes + printBytes + 2 * sizeof(wchar_t));
    auto* data = reinterpret_cast<MountPointData*>(buffer.data());
    data->tag = IO_REPARSE_TAG_MOUNT_POINT;
    data->dataLength = static_cast<WORD>(buffer.size() - offsetof(MountPointData, substituteOffset));
    data->substituteOffset = 0;
    data->substituteLength = substituteBytes;
    data->printOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
    data->printLength = printBytes;
    std::memcpy(data->paths, substitute.c_str(), substituteBytes + sizeof(wchar_t));
    std::memcpy(reinterpret_cast<char*>(data->paths) + data->printOffset, print.c_str(), printBytes + sizeof(wchar_t));
    DWORD returned = 0;
    if (!::DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr, 0, &returned, nullptr)) {
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryW(link.c_str());
        return "FSCTL_SET_REPARSE_POINT failed: " + SystemText(error);
    }
    return std::nullopt;
}

std::wstring EnvironmentBlock(const std::vector<std::wstring>& settings) {
    std::wstring block;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (::_wcsnicmp(entry, L"PATCHRUNNER_", 12) == 0) continue;
        block.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
    for (const std::wstring& setting : settings) block.append(setting).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

void WriteFile(const fs::path& file, std::string_view content, DWORD attributes) {
    fs::create_directories(file.parent_path());
    const UniqueHandle handle(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) Fail("cannot create", file);
    DWORD written = 0;
    if (!::WriteFile(handle.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size())
        Fail("cannot write", file);
    if (attributes != 0 && !::SetFileAttributesW(file.c_str(), attributes)) Fail("cannot set attributes of", file);
}

std::string ReadFile(const fs::path& file) {
    const UniqueHandle handle(::CreateFileW(Verbatim(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) Fail("cannot open", file);
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(handle.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
}

Snapshot TakeSnapshot(const fs::path& root, const std::vector<std::wstring>& skipped) {
    Snapshot lines;
    Walk(root, {}, skipped, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void RemoveTree(const fs::path& root) {
    const DWORD attributes = ::GetFileAttributesW(root.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) RemoveEntry(root, attributes);
}

std::optional<std::string> MakeLink(LinkKind kind, const fs::path& link, const fs::path& target) {
    if (kind == LinkKind::Junction) {
        if (auto failure = MakeJunction(link, target)) return failure;
    } else if (UnderWine()) {
        // Wine's CreateSymbolicLinkW reports success and makes nothing.
        if (auto failure = MakeHostLink(link, target)) return failure;
    } else {
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                            (kind == LinkKind::FolderSymlink ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
            return "CreateSymbolicLinkW failed: " + SystemText(::GetLastError());
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "the system reported success but made nothing";
    const bool wantsFolder = kind != LinkKind::FileSymlink;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || wantsFolder != bool(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Wine shows a host link to a file as the plain file it leads to.
        RemoveLink(link, attributes);
        return "the link made is no " + std::string(wantsFolder ? "folder" : "file") +
               " reparse point to Windows calls (attributes " + std::to_string(attributes) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> WhyLinksAreNotChangedAsThemselves() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        wchar_t temp[MAX_PATH + 1];
        if (::GetTempPathW(MAX_PATH + 1, temp) == 0) return "no temp folder";
        const fs::path scratch = fs::path(temp) / (L"patchrunner-links-" + std::to_wstring(::GetCurrentProcessId()));
        std::string found;
        const auto note = [&](const std::string& what) { found += (found.empty() ? "" : "; ") + what; };
        for (const wchar_t* change : {L"renamed", L"removed"}) {
            const fs::path target = scratch / change / L"target";
            const fs::path link = scratch / change / L"link";
            WriteFile(target / L"kept.txt", "kept");
            if (auto failure = MakeLink(LinkKind::FolderSymlink, link, target)) {
                RemoveTree(scratch);
                return failure;
            }
            const bool renamed = change == std::wstring_view(L"renamed");
            const fs::path moved = scratch / change / L"moved";
            const BOOL done =
                renamed ? ::MoveFileExW(link.c_str(), moved.c_str(), 0) : ::RemoveDirectoryW(link.c_str());
            const std::string call = renamed ? "MoveFileExW" : "RemoveDirectoryW";
            if (!done)
                note(call + " on a link to a folder that is not empty fails: " + SystemText(::GetLastError()));
            else if (!fs::exists(target / L"kept.txt"))
                note(call + " on a link changes the folder it leads to instead");
        }
        RemoveTree(scratch);
        if (found.empty()) return std::nullopt;
        return found;
    }();
    return reason;
}

std::optional<std::string> MakeHostFile(const fs::path& folder, const std::string& name, const std::string& content) {
    if (!UnderWine()) return "only the host under Wine makes such names";
    std::string quotedName = "'";
    for (const char c : name) quotedName += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quotedName += "'";
    const std::string command = "printf %s '" + content + "' > " + ShellQuoted(folder) + "/" + quotedName;
    const std::optional<int> status = RunOnHost(command);
    if (!status) return "the host's shell did not run: " + command;
    if (*status != 0) return "the host's shell failed with " + std::to_string(*status) + ": " + command;
    return std::nullopt;
}

void OwnProcess::End() {
    if (!process_) return;
    ::TerminateProcess(process_.Get(), 1);
    ::WaitForSingleObject(process_.Get(), INFINITE);
    process_.Reset();
}

OwnProcess StartProgram(const fs::path& executable, const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = Quoted(executable.wstring());
    for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        Fail("cannot start", executable);
    const UniqueHandle thread(started.hThread);
    return OwnProcess(UniqueHandle(started.hProcess));
}

UpdaterRun::UpdaterRun(const fs::path& updater, const std::vector<std::wstring>& arguments,
                       const std::vector<std::wstring>& environment) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 1 << 16)) Fail("cannot create a pipe for", updater);
    stderrRead_ = UniqueHandle(read);
    const UniqueHandle stderrWrite(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = Quoted(updater.wstring());
    for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);
    std::wstring block = EnvironmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(updater.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          block.data(), nullptr, &startup, &started))
        Fail("cannot start", updater);
    const UniqueHandle thread(started.hThread);
    process_ = OwnProcess(UniqueHandle(started.hProcess));
}

std::optional<DWORD> UpdaterRun::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read while waiting: a full pipe would hold the run up.
        const DWORD waited = ::WaitForSingleObject(process_.Get(), 20);
        Drain();
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process_.Get(), &code);
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
}

const std::string& UpdaterRun::Stderr() {
    Drain();
    return stderr_;
}

void UpdaterRun::Drain() {
    DWORD available = 0;
    while (::PeekNamedPipe(stderrRead_.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!::ReadFile(stderrRead_.Get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0)
            return;
        stderr_.append(buffer, got);
    }
}

}  // namespace patchrunner::windows::test
