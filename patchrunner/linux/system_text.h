#pragma once
// The system's own text for an error number, in the user's language when the
// program has taken LC_MESSAGES from the environment.
#include <cstring>
#include <string>

#include "errors.h"

namespace patchrunner {

inline std::string SystemText(int error) { return std::strerror(error); }

/// Raises EInOutError with the system's text for `error`, naming `path`.
[[noreturn]] inline void RaiseSystemError(int error, const std::string& path) {
    RaiseAt(EInOutError(SystemText(error)), path);
}

}  // namespace patchrunner
