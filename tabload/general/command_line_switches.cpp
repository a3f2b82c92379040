#include "command_line_switches.h"

#include <algorithm>

#include "ascii.h"

namespace tabload {
namespace {

constexpr std::string_view kSwitchChars = "-/";
constexpr std::string_view kNoCharset = "NONE";

std::optional<std::string> SwitchValue(const std::vector<std::string>& args,
                                       std::string_view switchText) {
    const int index = FindCmdLineSwitchIndex(args, switchText, kSwitchChars, true);
    if (index <= 0) {
        return std::nullopt;
    }
    // One switch character, then the switch text, then the value.
    const std::string& arg = args[static_cast<std::size_t>(index)];
    return arg.substr(1 + switchText.size());
}

}  // namespace

int FindCmdLineSwitchIndex(const std::vector<std::string>& args, std::string_view switchText,
                           std::string_view switchChars, bool ignoreCase) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.empty()) {
            continue;
        }
        if (!switchChars.empty() && switchChars.find(arg.front()) == std::string_view::npos) {
            continue;
        }
        // A shorter argument compares with fewer bytes and so never matches.
        const std::string_view compared = arg.substr(1, switchText.size());
        const bool equal = ignoreCase ? EqualIgnoringAsciiCase(compared, switchText)
                                      : compared == switchText;
        if (equal) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CmdLinePresets ReadCmdLinePresets(const std::vector<std::string>& args) {
    return CmdLinePresets{
        .server = SwitchValue(args, "s:"),
        .database = SwitchValue(args, "d:"),
        .charset = SwitchValue(args, "c:"),
    };
}

int SelectCharsetIndex(const std::vector<std::string>& entries, std::string_view value) {
    const auto indexOf = [&entries](auto&& matches) {
        const auto it = std::ranges::find_if(entries, matches);
        return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
    };
    const int found =
        indexOf([value](const std::string& entry) { return EqualIgnoringAsciiCase(entry, value); });
    return found >= 0 ? found
                      : indexOf([](const std::string& entry) { return entry == kNoCharset; });
}

}  // namespace tabload
