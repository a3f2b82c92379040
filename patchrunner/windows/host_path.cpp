#include "host_path.h"

#include <windows.h>

#include "errors.h"
#include "messages.h"
#include "path_rules.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

constexpr std::wstring_view kWideLongPrefix = L"\\\\?\\";

bool HasDrive(std::wstring_view path) { return path.size() >= 2 && path[1] == L':'; }

}  // namespace

bool HasMisplacedColon(std::string_view narrow) {
    const std::wstring wide = Widen(narrow);
    std::wstring_view path = wide;
    if (path.starts_with(kWideLongPrefix)) path.remove_prefix(kWideLongPrefix.size());
    const std::size_t colon = path.find(L':', HasDrive(path) ? 2 : 0);
    return colon != std::wstring_view::npos;
}

std::wstring CaseFolded(std::wstring text) {
    if (text.empty()) return text;
    std::wstring folded(text.size(), L'\0');
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                       folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
    return length == static_cast<int>(text.size()) ? folded : text;
}

}  // namespace patchrunner::windows

namespace patchrunner::host_path {

const char kSeparator = '\\';
// UTF-16 never takes more units than UTF-8 takes bytes, and no limit is below a folder's.
const std::size_t kMaxPath = windows::kMaxFolderPath;

namespace {

using windows::Narrow;
using windows::Widen;

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";

// The limits count UTF-16 units, as the system does.
bool IsTooLongFor(std::string_view path, std::size_t limit) {
    return path.size() >= limit && Widen(path).size() >= limit && !path.starts_with(kLongPrefix);
}

// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\share" as "\\server\share"; other paths as they are.
std::string WithoutLongPrefix(std::string path) {
    if (path.starts_with(kLongUncPrefix)) return "\\\\" + path.substr(kLongUncPrefix.size());
    if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
    return path;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

// The length of the share part "\\server\share\" at `start`, or of the whole path when
// it ends there.
std::size_t ShareRootEnd(std::string_view path, std::size_t start) {
    const std::size_t serverEnd = path.find_first_of("\\/", start);
    if (serverEnd == std::string_view::npos) return path.size();
    const std::size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
    return shareEnd == std::string_view::npos ? path.size() : shareEnd + 1;
}

// How much of the path its root takes: "C:\" 3, "C:" 2, "\" 1, a share root with its
// separator; the long-path prefixes count with it. 0 for a relative path.
std::size_t RootLength(std::string_view path) {
    std::size_t start = 0;
    if (path.starts_with(kLongUncPrefix)) return ShareRootEnd(path, kLongUncPrefix.size());
    if (path.starts_with(kLongPrefix)) start = kLongPrefix.size();
    const std::string_view rest = path.substr(start);
    if (rest.size() >= 2 && rest[1] == ':') return start + (rest.size() >= 3 && IsSeparator(rest[2]) ? 3 : 2);
    if (start == 0 && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return ShareRootEnd(path, 2);
    return !rest.empty() && IsSeparator(rest[0]) ? start + 1 : 0;
}

// One separator, and case folded as the file system folds it.
std::wstring Comparable(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    return windows::CaseFolded(std::move(text));
}

// The path of an existing entry as the system reaches it: links and junctions followed,
// short names long, the case as stored. Empty when it cannot be opened.
std::string FinalPath(const std::string& path) {
    const windows::UniqueHandle handle(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return {};
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle.Get(), final.data(), static_cast<DWORD>(final.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        const bool fits = length < final.size();
        final.resize(length);
        if (fits) return WithoutLongPrefix(Narrow(final));
    }
}

}  // namespace

bool IsTooLong(std::string_view path) { return IsTooLongFor(path, windows::kMaxFilePath); }

bool IsFolderTooLong(std::string_view path) { return IsTooLongFor(path, windows::kMaxFolderPath); }

bool IsBlank(std::string_view path) { return Trim(path).empty(); }

bool HasInvalidChar(std::string_view path) {
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '<' || c == '>' || c == '|') return true;
    return false;
}

std::string_view Trim(std::string_view path) {
    while (!path.empty() && IsSpaceOrControl(path.front())) path.remove_prefix(1);
    while (!path.empty() && IsSpaceOrControl(path.back())) path.remove_suffix(1);
    return path;
}

bool IsRooted(std::string_view path) {
    if (path.empty()) return false;
    if (HasInvalidChar(path)) throw EArgumentException(messages::kInvalidPathChars);
    // The drive is judged on UTF-16 units, as the system judges it.
    const std::wstring wide = Widen(path);
    std::wstring_view rest = wide;
    if (rest.starts_with(windows::kWideLongPrefix)) rest.remove_prefix(windows::kWideLongPrefix.size());
    return windows::HasDrive(rest) || IsSeparator(path.front());
}

bool IsRoot(std::string_view path) { return !path.empty() && RootLength(path) == path.size(); }

std::string Resolved(const std::string& folder) {
    const std::string full = RemoveTrailingSeparator(ExpandedForm(folder));
    // The part that exists is asked of the system, the rest is added by text.
    std::string existing = full;
    std::string rest;
    for (;;) {
        const std::string final = FinalPath(existing);
        if (!final.empty()) return RemoveTrailingSeparator(rest.empty() ? final : Join(final, rest));
        if (IsRoot(existing)) return full;
        const std::string_view name = NamePart(existing);
        rest = rest.empty() ? std::string(name) : Join(name, rest);
        existing = RemoveTrailingSeparator(FolderPart(existing));
        if (existing.empty()) return full;
    }
}

bool IsSameOrInside(std::string_view outer, std::string_view inner) {
    std::wstring out = Comparable(Widen(outer));
    const std::wstring in = Comparable(Widen(inner));
    // "C:\" and "C:" both stand for the drive's root; compared without the separator, a
    // root holds everything on its drive.
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    if (out.empty()) return false;
    return in == out || (in.starts_with(out) && in.size() > out.size() && in[out.size()] == L'\\');
}

// The full path as GetFullPathNameW forms it from the current folder.
std::string ExpandedForm(std::string_view path) {
    if (path.empty()) return {};
    const std::wstring text = Widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) throw ENotSupportedException(windows::SystemText(::GetLastError()));
        if (length < full.size()) {
            full.resize(length);
            return Narrow(full);
        }
        full.resize(length);  // the length asked for counts the terminating null
    }
}

std::string RemoveTrailingSeparator(std::string path) {
    // Without its separator a root would name the drive's current folder.
    if (!path.empty() && IsSeparator(path.back()) && RootLength(path) < path.size()) path.pop_back();
    return path;
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result += folder;
    // "C:" joins directly: "C:name" lies in the drive's current folder, as "C:" means.
    if (!folder.empty() && !IsSeparator(folder.back()) && folder.back() != ':') result += kSeparator;
    result += name;
    return result;
}

std::string FolderPart(std::string_view path) {
    const std::size_t last = LastSeparator(path);
    const std::size_t root = RootLength(path);
    if (last == std::string_view::npos) return root == 2 ? std::string(path.substr(0, 2)) : std::string();
    // The separator of a root belongs to it.
    return std::string(path.substr(0, last < root ? root : last));
}

std::string_view NamePart(std::string_view path) {
    const std::size_t last = LastSeparator(path);
    if (last != std::string_view::npos) return path.substr(last + 1);
    return RootLength(path) == 2 ? path.substr(2) : path;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
    if (name.find_first_of("\\/:*?") != std::string_view::npos) return false;
    return !HasInvalidChar(name);
}

std::string FoldedName(std::string_view name) { return Narrow(windows::CaseFolded(Widen(name))); }

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsNonFolderEntry(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace patchrunner::host_path
