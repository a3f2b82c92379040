#pragma once
// "Process pending messages" for the updater.

namespace patchrunner {

/// Handles the events already waiting when a QApplication exists, without waiting for
/// new ones; does nothing otherwise, as the updater then has no window at all.
void DispatchPendingMessages();

}  // namespace patchrunner
