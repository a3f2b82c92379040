#pragma once
// The Windows locale that a RegionalSettings locale name names.
#include <windows.h>

#include <string_view>

namespace tabload {

/// The locale of `name` ("de-DE"; "de_DE" alike); the invariant locale for an
/// empty name, 0 for a name the system does not know.
LCID LocaleIdNamed(std::string_view name);

}  // namespace tabload
