#pragma once
// The system's own text for an error number, in the user's language when the
// program has taken LC_MESSAGES from the environment.
#include <cstring>
#include <string>

namespace patchrunner {

inline std::string SystemText(int error) { return std::strerror(error); }

}  // namespace patchrunner
