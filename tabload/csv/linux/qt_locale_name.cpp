#include "qt_locale_name.h"

#include <QString>

namespace tabload {

QLocale QtLocaleNamed(std::string_view name) {
    if (name.empty()) return QLocale::c();
    return QLocale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

std::string NameOfQtLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return {};
    QString name = locale.name();
    // "sr_RS" is Cyrillic: a Latin one keeps its script in the name.
    if (QLocale(name) != locale) {
        name = QLocale::languageToCode(locale.language()) + u'_' + QLocale::scriptToCode(locale.script()) + u'_' +
               QLocale::territoryToCode(locale.territory());
    }
    return name.toStdString();
}

}  // namespace tabload
