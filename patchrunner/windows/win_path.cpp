#include "win_path.h"

#include <windows.h>

#include "errors.h"
#include "messages.h"
#include "wide_text.h"

namespace patchrunner::windows {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

bool IsInvalidPathChar(wchar_t c) { return c < 32 || c == L'"' || c == L'<' || c == L'>' || c == L'|'; }

bool HasDrive(std::wstring_view path) { return path.size() >= 2 && path[1] == L':'; }

}  // namespace

std::wstring CaseFolded(std::wstring text) {
    if (text.empty()) return text;
    std::wstring folded(text.size(), L'\0');
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                       folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
    return length == static_cast<int>(text.size()) ? folded : text;
}

bool IsTooLong(std::wstring_view path, std::size_t limit) {
    return path.size() >= limit && !path.starts_with(kLongPrefix);
}

bool IsBlank(std::wstring_view path) { return Trim(path).empty(); }

bool HasInvalidPathChar(std::wstring_view path) {
    for (wchar_t c : path)
        if (IsInvalidPathChar(c)) return true;
    return false;
}

bool HasMisplacedColon(std::wstring_view path) {
    if (path.starts_with(kLongPrefix)) path.remove_prefix(kLongPrefix.size());
    const std::size_t colon = path.find(L':', HasDrive(path) ? 2 : 0);
    return colon != std::wstring_view::npos;
}

std::wstring_view Trim(std::wstring_view path) {
    while (!path.empty() && path.front() <= 32) path.remove_prefix(1);
    while (!path.empty() && path.back() <= 32) path.remove_suffix(1);
    return path;
}

bool IsRooted(std::wstring_view path) {
    if (path.empty()) return false;
    if (HasInvalidPathChar(path)) throw EArgumentException(messages::kInvalidPathChars);
    std::wstring_view rest = path;
    if (rest.starts_with(kLongPrefix)) rest.remove_prefix(kLongPrefix.size());
    return HasDrive(rest) || path.front() == L'\\' || path.front() == L'/';
}

std::wstring ExpandedForm(std::wstring_view path) {
    if (path.empty()) return {};
    const std::wstring text(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) throw ENotSupportedException(SystemText(::GetLastError()));
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the length asked for counts the terminating null
    }
}

std::wstring RemoveTrailingSeparator(std::wstring path) {
    if (path.ends_with(L'\\')) path.pop_back();
    return path;
}

std::wstring DrivePart(std::wstring_view path) {
    if (HasDrive(path)) return std::wstring(path.substr(0, 2));
    if (!path.starts_with(L"\\\\")) return {};
    const std::size_t server_end = path.find(L'\\', 2);
    if (server_end == std::wstring_view::npos) return std::wstring(path);
    const std::size_t share_end = path.find(L'\\', server_end + 1);
    return std::wstring(path.substr(0, share_end));
}

std::wstring WithoutLongPrefix(std::wstring path) {
    if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
    if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
    return path;
}

std::wstring NormalizePath(std::wstring_view path) {
    const std::wstring_view trimmed = Trim(path);
    return WithoutLongPrefix(IsRooted(trimmed) ? ExpandedForm(trimmed) : std::wstring(trimmed));
}

bool IsRootPath(std::wstring_view path) {
    std::wstring normalized = NormalizePath(path);
    if (IsRooted(normalized)) normalized = ExpandedForm(normalized);
    normalized = RemoveTrailingSeparator(std::move(normalized));
    return CaseFolded(DrivePart(normalized)) == CaseFolded(normalized);
}

std::wstring ExtractLastDirName(std::wstring_view path) {
    std::wstring folder = RemoveTrailingSeparator(std::wstring(path));
    if (IsRooted(folder)) folder = ExpandedForm(folder);
    if (IsBlank(folder) || IsRootPath(folder)) return {};
    const std::size_t last = folder.rfind(L'\\');
    return last == std::wstring::npos ? folder : folder.substr(last + 1);
}

UpdaterPaths FormUpdaterPaths(std::wstring_view executable) {
    if (IsTooLong(executable, kMaxFilePath)) throw EPathTooLongException(messages::kPathTooLong);
    if (IsBlank(executable) || HasInvalidPathChar(executable))
        throw EArgumentException(messages::kInvalidFileNameChars);

    const std::wstring_view trimmed = Trim(executable);
    const std::size_t last = trimmed.find_last_of(L"\\/");
    std::wstring folder;
    if (last == std::wstring_view::npos) {
        if (HasDrive(trimmed)) folder = trimmed.substr(0, 2);  // C:app.exe lies in C:
    } else {
        // The separator stays after a drive (C:\) and when it is the root itself (\).
        const bool keep = last == 0 || (last == 2 && HasDrive(trimmed));
        folder = trimmed.substr(0, keep ? last + 1 : last);
    }

    std::wstring update = L"Update\\Corvane";
    if (!folder.empty()) {
        const wchar_t end = folder.back();
        update = (end == L'\\' || end == L'/' || end == L':') ? folder + update : folder + L'\\' + update;
    }
    return {std::wstring(executable), std::move(folder), std::move(update)};
}

}  // namespace patchrunner::windows
