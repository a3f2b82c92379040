#pragma once
// A folder as Linux holds it open: its descriptor.
#include "unique_fd.h"

namespace patchrunner::platform {

using NativeFolder = UniqueFd;

}  // namespace patchrunner::platform
