/*
 * Gives Qt one processing pass, skipped for null or a non-GUI QCoreApplication.
 */
#include "message_pump.h"

#include <QApplication>

namespace patchrunner {

void DispatchPendingMessages() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) QCoreApplication::processEvents();
}

}  // namespace patchrunner
