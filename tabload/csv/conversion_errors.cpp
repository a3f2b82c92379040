#include "conversion_errors.h"

namespace tabload {

std::string FieldForMessage(std::string_view field) {
    // A whole line can end up in one field; the message only needs its start.
    constexpr std::size_t kShown = 100;
    if (field.size() <= kShown) return '"' + std::string(field) + '"';
    return '"' + std::string(field.substr(0, kShown)) + "...\"";
}

}  // namespace tabload
