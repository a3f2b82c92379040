#pragma once
// Errors of the field conversion beyond the shared failure kinds.
#include <string>
#include <string_view>

#include "errors.h"

namespace tabload {

/// A field of an INTEGER column that is not a 32-bit integer (empty and
/// all-space fields are 0, not this). Unlike EConvertError, which fails the
/// whole run, the import run treats it as a refused line: the per-line message
/// with the line's number, nothing inserted for it, and the run goes on.
class EInvalidInteger : public Exception {
public:
    explicit EInvalidInteger(const std::string& message) : Exception("EInvalidInteger", message) {}
};

/// The field in double quotes for an error message, shortened when long.
std::string FieldForMessage(std::string_view field);

}  // namespace tabload
