#include "output_file.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "database_header.h"
#include "errors.h"
#include "system_text.h"
#include "unique_handle.h"

namespace tabload {

using windows::SystemText;
using windows::UniqueHandle;

struct OutputFile::Native {
    UniqueHandle file;
    // A file that is replaced keeps its security, attributes and times
    // (ReplaceFileA), as a Linux one keeps its mode and owner.
    bool replaces = false;
};

namespace {

std::size_t LastSeparator(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    // "C:name" lies in the drive's current folder.
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') return 1;
    return slash;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file or folder opened to be looked at, through any links, as a protected
// path or a folder is found where it leads (the output's own path is no link).
UniqueHandle OpenToLookAt(const std::string& path) {
    return UniqueHandle(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    const UniqueHandle handle = OpenToLookAt(path);
    if (!handle) return std::nullopt;
    return IdentityOf(handle.Get());
}

// Names in one folder are one file whatever the case of their letters, and
// with or without the dots and spaces Windows drops at their end.
std::string Comparable(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    std::vector<char> upper(name.begin(), name.end());
    upper.push_back('\0');
    ::CharUpperBuffA(upper.data(), static_cast<DWORD>(name.size()));
    return std::string(upper.data(), name.size());
}

// Where a path's file is or would be: its folder's identity and its last name.
struct PathPlace {
    FileIdentity folder;
    std::string name;
    bool operator==(const PathPlace&) const = default;
};

std::optional<PathPlace> PlaceOf(const std::string& path) {
    const std::optional<FileIdentity> folder = IdentityOf(FolderOf(path));
    if (!folder) return std::nullopt;  // no file can be made there either
    return PathPlace{*folder, Comparable(NameOf(path))};
}

// CON, NUL, COM1 and the like name a device in every folder, also with an
// extension; \\.\ and \\?\GLOBALROOT paths name devices and pipes.
bool NamesDevice(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
    std::string base = Comparable(NameOf(path));
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices)) return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

// Whether the file holds a database; throws through `refuse` when it cannot be read to tell.
template <typename Refuse>
bool HoldsDatabaseHeader(const std::string& path, Refuse refuse) {
    const UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) refuse("it cannot be read to make sure it is no database: " + SystemText(::GetLastError()));
    unsigned char page[kDatabaseHeaderBytes] = {};
    DWORD got = 0;
    if (!::ReadFile(file.Get(), page, sizeof page, &got, nullptr)) return false;
    return got == sizeof page && IsDatabaseHeader(page);
}

// Beside its place, so that putting it there stays within one volume.
UniqueHandle CreateBeside(const std::string& path, std::string& temporaryPath) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[letter(pick)];
        // Shared for deletion: a second stop removes it while it is still open.
        UniqueHandle file(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            temporaryPath = std::move(name);
            return file;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return UniqueHandle();
}

}  // namespace

OutputFile::OutputFile(std::string path, const std::vector<std::string>& protectedPaths, std::string_view role)
    : path_(std::move(path)), role_(role), native_(std::make_unique<Native>()) {
    auto refuse = [&](std::string_view why) {
        throw EInOutError("Cannot use the " + role_ + " " + path_ + ": " + std::string(why));
    };
    // A device takes no file beside it to be put in its place, and writing to one
    // in place (a pipe another program reads, a port) is not this file's to do.
    if (NamesDevice(path_)) refuse("it names a device");
    const DWORD attributes = ::GetFileAttributesA(path_.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) refuse(SystemText(error));
    }
    // Replacing a link or a junction would replace it, not write through it.
    if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        refuse("it is a symbolic link or another reparse point");
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) refuse("it is a folder");
    const std::optional<FileIdentity> identity = exists ? IdentityOf(path_) : std::nullopt;
    const std::optional<PathPlace> place = PlaceOf(path_);
    for (const std::string& other : protectedPaths) {
        const bool sameFile = identity && IdentityOf(other) == identity;
        if (sameFile || (place && place == PlaceOf(other))) refuse("it is the file " + other);
    }
    if (exists && HoldsDatabaseHeader(path_, refuse)) refuse("it holds a Firebird database");
    native_->replaces = exists;
    native_->file = CreateBeside(path_, temporaryPath_);
    if (!native_->file) refuse(SystemText(::GetLastError()));
}

OutputFile::~OutputFile() {
    native_->file.Reset();
    if (!temporaryPath_.empty() && !keepTemporary_) ::DeleteFileA(temporaryPath_.c_str());
}

void OutputFile::Write(std::string_view bytes) {
    if (!failure_.empty()) throw EInOutError(failure_);
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(native_->file.Get(), bytes.data(), chunk, &written, nullptr))
            Fail("Cannot write", SystemText(::GetLastError()));
        bytes.remove_prefix(written);
    }
}

void OutputFile::ReadyToPlace() {
    if (!failure_.empty()) throw EInOutError(failure_);
    if (inPlace_ || sealed_) return;
    if (!::FlushFileBuffers(native_->file.Get())) Fail("Cannot write", SystemText(::GetLastError()));
    const std::optional<FileIdentity> open = IdentityOf(native_->file.Get());
    const std::optional<FileIdentity> named = IdentityOf(temporaryPath_);
    // When the temporary name no longer leads to this file, nothing is removed by that name.
    if (!named) {
        const DWORD error = ::GetLastError();
        Fail("Cannot keep",
             error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? "its folder, or the file written there, was removed during the import"
                 : SystemText(error),
             false);
    }
    if (open != named) Fail("Cannot keep", "its folder was changed during the import", false);
}

void OutputFile::Seal() {
    if (!failure_.empty()) throw EInOutError(failure_);
    if (inPlace_ || sealed_) return;
    if (!::FlushFileBuffers(native_->file.Get()) || !native_->file.Close())
        Fail("Cannot write", SystemText(::GetLastError()));
    sealed_ = true;
}

bool OutputFile::Place() {
    if (!failure_.empty()) return false;
    try {
        Seal();
    } catch (const EInOutError&) {
        return false;  // nothing written; WhyNotWritten() says why
    }
    bool placed = native_->replaces && ::ReplaceFileA(path_.c_str(), temporaryPath_.c_str(), nullptr,
                                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    // A new file, or one that went during the run (or in the replacing), is moved into its place.
    const DWORD error = placed ? ERROR_SUCCESS : ::GetLastError();
    if (!placed && (!native_->replaces || error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT))
        placed = ::MoveFileExA(temporaryPath_.c_str(), path_.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!placed) {
        keepTemporary_ = true;  // complete, under its temporary name
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void OutputFile::Discard() {
    native_->file.Reset();
    if (!temporaryPath_.empty()) ::DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void OutputFile::Fail(const std::string& what, const std::string& why, bool removeTemporary) {
    failure_ = what + " the " + role_ + " " + path_ + ": " + why;
    // A part of a file is no file: nothing of it may take the place.
    failure_ += "; nothing was written to " + path_;
    native_->file.Reset();
    if (removeTemporary) ::DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
    throw EInOutError(failure_);
}

}  // namespace tabload
