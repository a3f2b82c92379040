#pragma once
// Named parameter markers (":NAME") turned into the positional placeholders the
// server takes.
#include <string>
#include <string_view>
#include <vector>

namespace tabload {

struct MarkedStatement {
    std::string sql;                 ///< the text with every marker replaced by "?"
    std::vector<std::string> names;  ///< marker names in order of appearance
};

/// A marker is a colon outside quoted text and comments followed by letters,
/// digits, "_" and "$".
MarkedStatement ReplaceMarkers(std::string_view text);

}  // namespace tabload
