#pragma once
// Qt's own texts (standard buttons, the file dialogs, the edit boxes' menu) in
// the user's language. The tool's own texts are Japanese already and have no
// translation of their own.
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tabload {

/// Loads Qt's translation for `locale` from Qt's translations folder and installs
/// it in the application. Returns the translator, which uninstalls itself when
/// destroyed, or null when Qt has none for the locale (its texts stay English).
std::unique_ptr<QTranslator> InstallQtTranslation(const QLocale& locale);

}  // namespace tabload
