#include "error_text.h"

#include <cerrno>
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

std::string ModuleFileName() {
    // The name the program was started by; /proc/self/exe would read "... (deleted)" once
    // an update has replaced the updater's own file.
    return program_invocation_short_name;
}

}  // namespace patchrunner
