#pragma once
#include <string>

namespace tabload::test {

/// `text` as an SQL string literal.
inline std::string SqlQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace tabload::test
