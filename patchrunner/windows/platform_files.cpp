#include "platform_files.h"

#include <windows.h>

#include <memory>

#include "errors.h"
#include "host_path.h"
#include "wide_text.h"

namespace patchrunner::platform {
namespace {

using windows::Narrow;
using windows::UniqueHandle;
using windows::Widen;

// Codes of winerror.h that MinGW's headers lack.
constexpr long kErrorDirectoryNotSupported = 336;
constexpr long kErrorStoppedOnSymlink = 681;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Backup semantics let a folder be opened; the reparse point flag opens a link itself.
constexpr DWORD kEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

OsError LastError() { return OsError{static_cast<long>(::GetLastError())}; }

OsError Status(BOOL succeeded) { return succeeded ? OsError{} : LastError(); }

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool EndsWithSeparator(std::wstring_view path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/' || path.back() == L':');
}

std::wstring JoinWide(const std::wstring& folder, std::string_view name) {
    std::wstring path = folder;
    if (!EndsWithSeparator(path)) path += L'\\';
    path += Widen(name);
    return path;
}

std::wstring EntryPath(const Folder& folder, std::string_view name) { return JoinWide(folder.Native().path, name); }

UniqueHandle OpenEntry(const std::wstring& path, DWORD access, DWORD flags) {
    return UniqueHandle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

struct HandleInfo {
    DWORD attributes = 0;
    EntryInfo entry;
};

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Wine shows a Unix link to a folder as a reparse point only in the attributes read by
// path; its handle describes the folder it leads to. Windows agrees in both. Without a
// path, the handle's own.
DWORD AttributesOf(const std::wstring* path, DWORD fromHandle) {
    if (path == nullptr || !IsFolder(fromHandle) || IsLink(fromHandle)) return fromHandle;
    const DWORD byPath = ::GetFileAttributesW(path->c_str());
    return byPath != INVALID_FILE_ATTRIBUTES ? fromHandle | (byPath & FILE_ATTRIBUTE_REPARSE_POINT) : fromHandle;
}

bool ReadInfo(HANDLE handle, const std::wstring* path, HandleInfo& info, OsError& error) {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) {
        error = LastError();
        return false;
    }
    info.attributes = AttributesOf(path, data.dwFileAttributes);
    EntryKind kind = EntryKind::File;
    if (IsLink(info.attributes))
        kind = EntryKind::Link;
    else if (IsFolder(info.attributes))
        kind = EntryKind::Folder;
    info.entry.kind = kind;
    info.entry.id = (static_cast<FileId>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.entry.volume = static_cast<VolumeId>(data.dwVolumeSerialNumber);
    info.entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.entry.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                                    data.ftLastWriteTime.dwLowDateTime);
    // CopyFileExW is not known to keep holes: a copy takes the whole size.
    info.entry.allocated = info.entry.size;
    return true;
}

// An absent entry is an answer, not an error.
EntryInfo LookUp(const std::wstring& path, OsError& error) {
    const UniqueHandle handle = OpenEntry(path, FILE_READ_ATTRIBUTES, kEntryFlags);
    if (!handle) {
        const DWORD code = ::GetLastError();
        if (!IsMissing(code)) error = OsError{static_cast<long>(code)};
        return {};
    }
    HandleInfo info;
    if (!ReadInfo(handle.Get(), &path, info, error)) return {};
    return info.entry;
}

NativeFolder OpenFolder(std::wstring path, bool mayBeLink, OsError& error) {
    UniqueHandle handle = OpenEntry(path, FILE_READ_ATTRIBUTES, mayBeLink ? FILE_FLAG_BACKUP_SEMANTICS : kEntryFlags);
    if (!handle) {
        error = LastError();
        return {};
    }
    HandleInfo info;
    if (!ReadInfo(handle.Get(), &path, info, error)) return {};
    if (!mayBeLink && IsLink(info.attributes)) {
        error = OsError{kErrorStoppedOnSymlink};
        return {};
    }
    if (!IsFolder(info.attributes)) {
        error = OsError{ERROR_DIRECTORY};
        return {};
    }
    return {std::move(path), std::move(handle)};
}

// The current folder in full: the entries in it are named by path below it.
std::wstring CurrentFolder(OsError& error) {
    try {
        return windows::Widen(host_path::ExpandedForm("."));
    } catch (const Exception&) {
        error = LastError();
        return {};
    }
}

// The attributes an entry is set to while it is changed, and put back if that fails:
// a read-only file or folder cannot be removed.
class PlainAttributes {
public:
    explicit PlainAttributes(const std::wstring& path) : path_(path) {
        original_ = ::GetFileAttributesW(path.c_str());
        if (original_ != INVALID_FILE_ATTRIBUTES && (original_ & kBlocking) != 0) changed_ = Set(FILE_ATTRIBUTE_NORMAL);
    }
    PlainAttributes(const PlainAttributes&) = delete;
    PlainAttributes& operator=(const PlainAttributes&) = delete;
    ~PlainAttributes() {
        if (changed_) Set(original_ & kSettable);
    }

    DWORD Original() const noexcept { return original_; }
    void Keep() noexcept { changed_ = false; }

private:
    static constexpr DWORD kBlocking = FILE_ATTRIBUTE_READONLY;
    static constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                       FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

    // By path: an ordinary user may be refused FILE_WRITE_ATTRIBUTES on a read-only file
    // (Wine checks it as a write), while SetFileAttributesW works for the owner. A link
    // through a handle on the link itself: by path the call could reach what it points to.
    bool Set(DWORD attributes) const {
        const DWORD wanted = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        if (!IsLink(original_)) return ::SetFileAttributesW(path_.c_str(), wanted);
        const UniqueHandle handle = OpenEntry(path_, FILE_WRITE_ATTRIBUTES, kEntryFlags);
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = wanted;
        return handle && ::SetFileInformationByHandle(handle.Get(), FileBasicInfo, &basic, sizeof basic);
    }

    std::wstring path_;
    DWORD original_ = INVALID_FILE_ATTRIBUTES;
    bool changed_ = false;
};

enum class Removing { File, Folder, Either };

// A link to a folder (or a junction) is removed like a folder, but only itself; a real
// folder is no file, and a file no folder.
OsError RemoveEntry(const std::wstring& path, Removing expected) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    const bool folderLike = IsFolder(attributes);
    if (expected == Removing::File && folderLike && !IsLink(attributes)) return OsError::IsAFolder();
    if (expected == Removing::Folder && !folderLike) return OsError{ERROR_DIRECTORY};
    PlainAttributes plain(path);
    const OsError error = Status(folderLike ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str()));
    if (!error) plain.Keep();
    return error;
}

OsError Move(const std::wstring& from, const std::wstring& to) {
    return Status(::MoveFileExW(from.c_str(), to.c_str(), 0));
}

// Three renames through the swap name, each a change of its own; a failed step undoes
// the ones before it, so the caller sees both entries as they were.
OsError Exchange(const std::wstring& from, const std::wstring& to, const std::wstring& swap,
                 const std::function<void()>& beforeEachStep) {
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = Move(to, swap)) return error;
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = Move(from, to)) {
        Move(swap, to);
        return error;
    }
    if (beforeEachStep) beforeEachStep();
    if (const OsError error = Move(swap, from)) {
        Move(to, from);
        Move(swap, to);
        return error;
    }
    return {};
}

// Texts for the codes this layer reports itself where the system has none (Wine).
std::string FallbackText(long code) {
    switch (code) {
        case kErrorDirectoryNotSupported:
            return "An operation is not supported on a directory.";
        case kErrorStoppedOnSymlink:
            return "The create operation stopped after reaching a symbolic link.";
        default:
            return {};
    }
}

// A copy must be complete on disk before it takes the old file's place; FlushFileBuffers
// needs write access, which a read-only copy refuses until the attribute is lifted.
OsError FlushCopy(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (IsLink(attributes)) return {};
    PlainAttributes plain(path);
    const UniqueHandle handle(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return LastError();
    return Status(::FlushFileBuffers(handle.Get()));
}

}  // namespace

bool OsError::NotFound() const noexcept { return IsMissing(static_cast<DWORD>(code)); }
bool OsError::NotAFolder() const noexcept { return code == ERROR_DIRECTORY; }
bool OsError::IsALink() const noexcept { return code == kErrorStoppedOnSymlink; }
bool OsError::AlreadyExists() const noexcept { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }
bool OsError::CrossDevice() const noexcept { return code == ERROR_NOT_SAME_DEVICE; }
bool OsError::NotEmpty() const noexcept { return code == ERROR_DIR_NOT_EMPTY; }
OsError OsError::Absent() { return {ERROR_FILE_NOT_FOUND}; }
OsError OsError::IsAFolder() { return {kErrorDirectoryNotSupported}; }
OsError OsError::NotSupported() { return {ERROR_NOT_SUPPORTED}; }
OsError OsError::Corrupt() { return {ERROR_FILE_CORRUPT}; }
OsError OsError::NotPermitted() { return {ERROR_ACCESS_DENIED}; }
OsError OsError::NoSpace() { return {ERROR_DISK_FULL}; }

std::string SystemText(OsError error) {
    std::string fallback = FallbackText(error.code);
    const std::string text = windows::SystemText(static_cast<unsigned long>(error.code));
    return fallback.empty() || text != "system error " + std::to_string(error.code) ? text : fallback;
}

void RaiseSystemError(OsError error, const std::string& path) { RaiseAt(EInOutError(SystemText(error)), path); }

Folder Folder::Open(const std::string& path, LastComponent last, OsError& error) {
    std::wstring wide = path.empty() ? CurrentFolder(error) : Widen(path);
    if (error) return {};
    return Folder(OpenFolder(std::move(wide), last == LastComponent::MayBeLink, error));
}

Folder::operator bool() const noexcept { return static_cast<bool>(native_.handle); }

Folder Folder::Child(std::string_view name, OsError& error) const {
    return Folder(OpenFolder(EntryPath(*this, name), false, error));
}

Folder Folder::Reopen(OsError& error) const {
    // Opened by path again, so it must still be the same folder there.
    NativeFolder again = OpenFolder(native_.path, true, error);
    if (error) return {};
    HandleInfo before, after;
    if (!ReadInfo(native_.handle.Get(), nullptr, before, error) || !ReadInfo(again.handle.Get(), nullptr, after, error))
        return {};
    if (before.entry.id != after.entry.id || before.entry.volume != after.entry.volume) {
        error = OsError{ERROR_FILE_NOT_FOUND};
        return {};
    }
    return Folder(std::move(again));
}

EntryInfo Folder::Look(std::string_view name, OsError& error) const { return LookUp(EntryPath(*this, name), error); }

EntryInfo Folder::Self(OsError& error) const {
    HandleInfo info;
    if (!ReadInfo(native_.handle.Get(), nullptr, info, error)) return {};
    return info.entry;
}

// The right to add entries is asked for by opening the folder with it, which changes
// nothing. Some file systems refuse that open for a folder with the read-only attribute,
// which Windows otherwise ignores for what happens inside a folder: there the renames
// themselves decide.
OsError Folder::CheckWritable() const {
    const UniqueHandle probe =
        OpenEntry(native_.path, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
    if (probe) return {};
    const OsError error = LastError();
    const DWORD attributes = ::GetFileAttributesW(native_.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return {};
    return error;
}

OsError Folder::FreeSpace(std::uint64_t& available, std::uint64_t& blockSize) const {
    ULARGE_INTEGER free{};
    if (!::GetDiskFreeSpaceExW(native_.path.c_str(), &free, nullptr, nullptr)) return LastError();
    available = free.QuadPart;
    blockSize = 4096;
    wchar_t volume[MAX_PATH + 1];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(native_.path.c_str(), volume, MAX_PATH + 1) &&
        ::GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster * bytesPerSector > 0)
        blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    return {};
}

// As the file system compares names (folders made case-sensitive are left aside).
bool Folder::FoldsCase() const { return true; }

OsError Folder::List(std::vector<FolderEntry>& entries) const {
    struct FindCloser {
        void operator()(HANDLE search) const noexcept { ::FindClose(search); }
    };
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = JoinWide(native_.path, "*");
    const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                            FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        // An empty drive root has not even "." and "..".
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? OsError{} : OsError{static_cast<long>(code)};
    }
    const std::unique_ptr<void, FindCloser> search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string text = Narrow(name);
        // A name UTF-8 cannot carry (a lone surrogate) would reach another name, or none,
        // when it is used: the listing fails, before anything changes.
        if (Widen(text) != name) return OsError{ERROR_NO_UNICODE_TRANSLATION};
        entries.push_back({std::move(text), IsFolder(found.dwFileAttributes) && !IsLink(found.dwFileAttributes), 0});
    } while (::FindNextFileW(search.get(), &found));
    const DWORD code = ::GetLastError();
    return code == ERROR_NO_MORE_FILES ? OsError{} : OsError{static_cast<long>(code)};
}

void Folder::MakeAccessible(std::string_view) const {}

OsError Folder::MakeFolder(std::string_view name) const {
    return Status(::CreateDirectoryW(EntryPath(*this, name).c_str(), nullptr));
}

OsError Folder::RemoveFolder(std::string_view name) const {
    return RemoveEntry(EntryPath(*this, name), Removing::Folder);
}

OsError Folder::RemoveFile(std::string_view name) const { return RemoveEntry(EntryPath(*this, name), Removing::File); }

// Windows cannot flush a folder; its entries are made durable by the file system's log.
OsError Folder::Sync() const { return {}; }

// Windows has no atomic exchange: the old target waits under the waiting name in the
// target's folder while the new entry takes its place.
OsError Rename(const Folder& from, std::string_view fromName, const Folder& to, std::string_view toName,
               Placement placement, std::string_view waitingName, const std::function<void()>& beforeEachStep) {
    const std::wstring source = EntryPath(from, fromName);
    const std::wstring target = EntryPath(to, toName);
    if (placement == Placement::Exchange) return Exchange(source, target, EntryPath(to, waitingName), beforeEachStep);
    if (beforeEachStep) beforeEachStep();
    return Move(source, target);
}

namespace {

bool IsFullDisk(const OsError& error) { return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL; }

}  // namespace

void CopyEntry(const Folder& source, std::string_view name, const Folder& target, std::string_view copyName,
               const std::string& sourcePath, const std::string& targetPath) {
    const std::wstring from = EntryPath(source, name);
    const std::wstring to = EntryPath(target, copyName);
    OsError error;
    const EntryInfo entry = LookUp(from, error);
    if (error) RaiseSystemError(error, sourcePath);
    if (entry.kind == EntryKind::Missing) RaiseSystemError(OsError::Absent(), sourcePath);
    if (entry.kind == EntryKind::Folder) RaiseSystemError(OsError::IsAFolder(), sourcePath);
    // Only a copy made here may be removed on failure; what stands there already is not ours.
    if (LookUp(to, error).kind != EntryKind::Missing) RaiseSystemError(OsError{ERROR_FILE_EXISTS}, sourcePath);
    if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK)) {
        const OsError failed = LastError();
        if (!failed.AlreadyExists()) RemoveEntry(to, Removing::Either);
        // A full disk is the application's, where the copy goes.
        RaiseSystemError(failed, IsFullDisk(failed) ? targetPath : sourcePath);
    }
    if (const OsError failed = FlushCopy(to)) {
        RemoveEntry(to, Removing::Either);
        RaiseSystemError(failed, targetPath);
    }
}

EntryInfo LookAt(const std::string& path, OsError& error) { return LookUp(Widen(path), error); }

void MakeAccessibleAt(const std::string&) {}

OsError MakeFolderAt(const std::string& path) { return Status(::CreateDirectoryW(Widen(path).c_str(), nullptr)); }

OsError RemoveFolderAt(const std::string& path) { return RemoveEntry(Widen(path), Removing::Folder); }

std::optional<std::string> ReadFileAt(const std::string& path, OsError& error) {
    const std::wstring wide = Widen(path);
    const UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                          nullptr));
    if (!file) {
        const DWORD code = ::GetLastError();
        if (!IsMissing(code)) error = OsError{static_cast<long>(code)};
        return std::nullopt;
    }
    HandleInfo info;
    if (!ReadInfo(file.Get(), &wide, info, error)) return std::nullopt;
    if (IsLink(info.attributes)) {
        error = OsError{kErrorStoppedOnSymlink};
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
            error = LastError();
            return std::nullopt;
        }
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

OsError WriteNewFileAt(const std::string& path, std::string_view content) {
    const UniqueHandle file(
        ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    while (!content.empty()) {
        const DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
        DWORD put = 0;
        if (!::WriteFile(file.Get(), content.data(), chunk, &put, nullptr)) return LastError();
        content.remove_prefix(put);
    }
    return Status(::FlushFileBuffers(file.Get()));
}

OsError RenameAt(const std::string& from, const std::string& to) {
    return Status(
        ::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

void RemoveFileAt(const std::string& path) { RemoveEntry(Widen(path), Removing::File); }

}  // namespace patchrunner::platform
