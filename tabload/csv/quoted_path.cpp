#include "csv_file.h"

namespace tabload {

std::string QuotedPath(const std::string& path) {
    // Keep messages readable even for a too-long path; a NUL byte would cut
    // what() short, so it is shown as \0.
    constexpr std::size_t kShown = 200;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < path.size() && i < kShown; ++i) {
        if (path[i] == '\0') {
            quoted += "\\0";
        } else {
            quoted.push_back(path[i]);
        }
    }
    quoted += path.size() > kShown ? "...\"" : "\"";
    return quoted;
}

}  // namespace tabload
