#pragma once
// Texts of the windows as the byte strings of the user's code page that the
// session and the import take, and back.
#include <QString>

#include <string>
#include <string_view>

namespace tabload {

/// Text of a control as the byte string the session and the import take.
std::string ToBytes(const QString& text);
/// A byte string from the session or the command line, for a control.
QString FromBytes(std::string_view bytes);

}  // namespace tabload
