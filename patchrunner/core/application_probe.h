#pragma once
// One look at whether the application still runs; how it is taken depends on the system.
#include <string>

namespace patchrunner {

enum class ProbeResult {
    Ended,    ///< the application is not running
    Running,  ///< it is
    Unknown,  ///< the look cannot tell
};

struct Probe {
    ProbeResult result;
    std::string reason;  ///< why the look could not tell; empty otherwise
    std::string path;    ///< what it could not tell from
};

}  // namespace patchrunner
