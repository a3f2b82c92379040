#pragma once
// The folder routine of the updater: moving an update over the application folder.
#include <string>

#include "move_transaction.h"

namespace patchrunner {

/// Moves every file of `source` that matches `mask` to the same name in `destination`,
/// replacing files already there, and with `recursive` does the same for every subfolder
/// level by level, creating missing destination folders (empty ones included). Source
/// folders stay. Links are moved as themselves, and no link below `destination` is
/// followed. A missing source is no failure. A destination that is the source or lies
/// inside it raises EArgumentException. Every check that can be made is made before the
/// first change; a failure after it puts the old files back, so the destination holds
/// the old files or the new ones, never a mix. Failures are raised with their kind.
void MoveDirectoryFiles(const std::string& source, const std::string& mask, const std::string& destination,
                        bool recursive, const MoveOptions& options = {});

}  // namespace patchrunner
