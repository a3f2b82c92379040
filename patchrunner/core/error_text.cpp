#include "error_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace patchrunner {

std::string FormatErrorText(std::string_view kind, std::string_view module, const void* address,
                            std::string_view message) {
    char hexAddress[32];
    std::snprintf(hexAddress, sizeof hexAddress, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(address));

    std::string text;
    text += kind;
    text += " がモジュール ";
    text += module;
    text += " の ";
    text += hexAddress;
    text += " で発生しました。\r\n";
    text += message;
    if (!message.ends_with('.')) text += '.';
    text += "\r\n";
    return text;
}

std::string FormatDiagnosis(std::string_view step, std::string_view path, std::string_view message) {
    std::string line = "patchrunner: ";
    if (!step.empty()) line.append(step).append(": ");
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            line += escaped;
        } else {
            line += c;
        }
    }
    if (!path.empty()) line += ": ";
    line.append(message);
    line += '\n';
    return line;
}

}  // namespace patchrunner
