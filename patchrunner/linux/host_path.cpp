#include "host_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "messages.h"
#include "system_text.h"

namespace patchrunner::host_path {

const char kSeparator = '/';
const std::size_t kMaxPath = PATH_MAX;

namespace {

bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string CurrentFolder() {
    std::vector<char> buffer(kMaxPath);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        const int error = errno;
        if (error != ERANGE) throw ENotSupportedException(SystemText(error));
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Most paths need no resolving; they are passed through without splitting.
bool NeedsResolving(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != kSeparator) continue;
        const std::string_view rest = path.substr(i + 1);
        if (rest.starts_with('/') || rest == "." || rest.starts_with("./") || rest == ".." ||
            rest.starts_with("../"))
            return true;
    }
    return false;
}

std::string ResolveAbsolute(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(kSeparator, begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += kSeparator;
        result += part;
    }
    if (result.empty() || path.ends_with(kSeparator)) result += kSeparator;
    return result;
}

}  // namespace

bool IsTooLong(std::string_view path) { return path.size() >= kMaxPath; }

bool IsFolderTooLong(std::string_view path) { return IsTooLong(path); }

bool IsBlank(std::string_view path) {
    for (const char c : path)
        if (!IsSpaceOrControl(c)) return false;
    return true;
}

bool HasInvalidChar(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string_view Trim(std::string_view path) {
    while (!path.empty() && IsSpaceOrControl(path.front())) path.remove_prefix(1);
    while (!path.empty() && IsSpaceOrControl(path.back())) path.remove_suffix(1);
    return path;
}

bool IsRooted(std::string_view path) {
    if (path.empty()) return false;
    if (HasInvalidChar(path)) throw EArgumentException(messages::kInvalidPathChars);
    return path.front() == kSeparator;
}

bool IsRoot(std::string_view path) { return path == "/"; }

std::string Resolved(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::filesystem::path resolved;
    if (!error) resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) return RemoveTrailingSeparator(ExpandedForm(folder));
    return RemoveTrailingSeparator(resolved.string());
}

bool IsSameOrInside(std::string_view outer, std::string_view inner) {
    // The root holds everything.
    return inner == outer || IsRoot(outer) || (inner.starts_with(outer) && inner[outer.size()] == kSeparator);
}

std::string ExpandedForm(std::string_view path) {
    if (path.empty()) return {};
    if (path.front() != kSeparator) return ResolveAbsolute(CurrentFolder() + kSeparator + std::string(path));
    return NeedsResolving(path) ? ResolveAbsolute(path) : std::string(path);
}

std::string RemoveTrailingSeparator(std::string path) {
    // The root is nothing but its separator; without it the path would name nothing.
    if (path.ends_with(kSeparator) && path.size() > 1) path.pop_back();
    return path;
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result += folder;
    if (!folder.ends_with(kSeparator)) result += kSeparator;
    result += name;
    return result;
}

std::string FolderPart(std::string_view path) {
    const std::size_t last = path.rfind(kSeparator);
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last == 0 ? 1 : last));
}

std::string_view NamePart(std::string_view path) {
    const std::size_t last = path.rfind(kSeparator);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !HasInvalidChar(name);
}

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNonFolderEntry(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace patchrunner::host_path
