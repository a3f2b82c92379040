#include "locale_id.h"

#include <string>

namespace tabload {

LCID LocaleIdNamed(std::string_view name) {
    if (name.empty()) return LOCALE_INVARIANT;
    std::wstring wide;
    for (const char c : name) {
        // Locale names are ASCII; Linux spells them with '_'.
        if (static_cast<unsigned char>(c) >= 0x80) return 0;
        wide.push_back(c == '_' ? L'-' : static_cast<wchar_t>(c));
    }
    return ::LocaleNameToLCID(wide.c_str(), 0);
}

}  // namespace tabload
