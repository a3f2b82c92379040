#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace tabload {

std::unique_ptr<QTranslator> InstallQtTranslation(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    // qtbase holds every text of the widgets the tool uses.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
    return translator;
}

}  // namespace tabload
