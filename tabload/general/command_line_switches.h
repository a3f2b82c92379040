#pragma once
// Unit General: the command-line switches of tabload ("s:", "d:", "c:") and how
// page 1 turns them into its presets. Plain byte strings; no Qt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabload {

/// Index of the first argument that carries the switch `switchText`, or -1.
///
/// `args` are the arguments as the program received them; args[0] is the
/// program and is never examined. An argument carries the switch when its first
/// byte is one of `switchChars` (any first byte when `switchChars` is empty) and
/// the bytes right after it begin with `switchText`; the argument may go on
/// (that is where the value sits). With `ignoreCase`, ASCII letters compare
/// without case; every other byte compares exactly. An empty argument carries
/// no switch.
int FindCmdLineSwitchIndex(const std::vector<std::string>& args, std::string_view switchText,
                           std::string_view switchChars, bool ignoreCase);

/// What the command line presets on page 1; an empty optional means the switch
/// is absent and the control keeps its own value. A present value may be empty.
struct CmdLinePresets {
    std::optional<std::string> server;    ///< "s:" -> ED01
    std::optional<std::string> database;  ///< "d:" -> EE01
    std::optional<std::string> charset;   ///< "c:" -> CB01, through SelectCharsetIndex
};

/// Looks up "s:", "d:" and "c:" after "-" or "/", ignoring case; the first
/// argument carrying a switch wins. The value is the rest of that argument after
/// the switch character and the switch text, bytes unchanged.
CmdLinePresets ReadCmdLinePresets(const std::vector<std::string>& args);

/// The entry of the character-set list to select for `value`: the first entry
/// equal to it ignoring ASCII case, else the entry "NONE"; -1 when the list has
/// neither.
int SelectCharsetIndex(const std::vector<std::string>& entries, std::string_view value);

}  // namespace tabload
