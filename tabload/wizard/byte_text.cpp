#include "byte_text.h"

namespace tabload {

std::string ToBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString FromBytes(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace tabload
