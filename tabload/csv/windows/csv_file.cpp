// The CSV file on Windows: CreateFileA with the path as given, sharing read
// access only, so that a file another program holds open for writing is refused
// (sharing violation) and nobody can open it for writing while it is read.
#include "csv_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.h"
#include "system_text.h"
#include "unique_handle.h"

namespace tabload {

struct CsvFile::Native {
    windows::UniqueHandle handle;
};

namespace {

// MAX_PATH with its terminating NUL: the longest path CreateFileA takes.
constexpr std::size_t kLongestPath = MAX_PATH - 1;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

[[noreturn]] void ThrowOpenError(const std::string& path, DWORD error) {
    throw EInOutError("Cannot open file " + QuotedPath(path) + ": " + windows::SystemText(error));
}

[[noreturn]] void ThrowReadError(const std::string& path, DWORD error) {
    throw EInOutError("Cannot read file " + QuotedPath(path) + ": " + windows::SystemText(error));
}

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return {static_cast<std::int64_t>(size), static_cast<std::int64_t>(written / kTicksPerSecond),
            static_cast<std::int64_t>(written % kTicksPerSecond * 100), info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool InformationOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(handle, &info) != 0;
}

}  // namespace

FileStamp FileStampOf(const std::string& path) {
    if (path.find('\0') != std::string::npos) ThrowOpenError(path, ERROR_INVALID_NAME);
    // Attributes only, sharing everything: a writer that holds the file keeps it,
    // and the reading pass then says so.
    const windows::UniqueHandle handle(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) ThrowOpenError(path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!InformationOf(handle.Get(), info)) ThrowOpenError(path, ::GetLastError());
    return StampOf(info);
}

CsvFile::CsvFile() noexcept = default;
CsvFile::CsvFile(std::unique_ptr<Native> native) noexcept : native_(std::move(native)) {}
CsvFile::CsvFile(CsvFile&&) noexcept = default;
CsvFile& CsvFile::operator=(CsvFile&&) noexcept = default;
CsvFile::~CsvFile() = default;

CsvFile CsvFile::Open(const std::string& path) {
    if (path.size() > kLongestPath) ThrowOpenError(path, ERROR_FILENAME_EXCED_RANGE);
    // CreateFileA would open the file the bytes before the NUL name.
    if (path.find('\0') != std::string::npos) ThrowOpenError(path, ERROR_INVALID_NAME);

    windows::UniqueHandle handle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            throw EInOutError("Cannot open file " + QuotedPath(path) +
                              ": another program holds it open for writing (" + windows::SystemText(error) + ")");
        }
        ThrowOpenError(path, error);
    }
    // The file is read twice (count, then import): a pipe or a device would give
    // different lines, or none, the second time.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle.Get()) != FILE_TYPE_DISK || !InformationOf(handle.Get(), info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw EInOutError("Cannot open file " + QuotedPath(path) +
                          ": not a regular file (a pipe or a device cannot be imported)");
    }

    CsvFile file(std::make_unique<Native>(Native{std::move(handle)}));
    file.path_ = path;
    return file;
}

void CsvFile::Close() noexcept { native_.reset(); }

void CsvFile::SkipPrefix(std::span<const unsigned char> prefix) {
    std::string head(prefix.size(), '\0');
    DWORD read = 0;
    const bool ok = ::ReadFile(native_->handle.Get(), head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
    if (ok && read == head.size() && std::memcmp(head.data(), prefix.data(), head.size()) == 0) return;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(native_->handle.Get(), start, nullptr, FILE_BEGIN)) ThrowOpenError(path_, ::GetLastError());
}

std::size_t CsvFile::Read(std::span<char> into) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(native_->handle.Get(), into.data(), size, &read, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) return 0;
        ThrowReadError(path_, error);
    }
    return read;
}

FileStamp CsvFile::Stamp() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!InformationOf(native_->handle.Get(), info)) ThrowReadError(path_, ::GetLastError());
    return StampOf(info);
}

}  // namespace tabload
