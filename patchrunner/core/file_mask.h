#pragma once
// File masks as the folder routines take them: "*" any run of characters, "?" exactly one
// character, "[set]" one character of a set (ranges "a-z", "!" negates); a to z match
// regardless of case. "*.*" matches every name, with or without a dot.
#include <string_view>

namespace patchrunner {

/// Blank, or holding a byte no file name may hold ("/" or NUL).
bool IsInvalidMask(std::string_view mask);

/// Matches the whole name; names and masks are UTF-8, one character may be several bytes.
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace patchrunner
