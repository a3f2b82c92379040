#pragma once
// A Qt locale by the name RegionalSettings keeps for it, and back.
#include <QLocale>
#include <string>
#include <string_view>

namespace tabload {

/// The locale `name` names; the C locale for an empty or unknown name.
QLocale QtLocaleNamed(std::string_view name);

/// A name that QtLocaleNamed turns back into `locale` ("de_DE", or with its
/// script where the name alone would give another one); empty for C.
std::string NameOfQtLocale(const QLocale& locale);

}  // namespace tabload
