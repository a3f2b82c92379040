#include "core_dumps.h"

#include <sys/prctl.h>

namespace tabload {

void RefuseCoreDumps() noexcept {
    // Also closes /proc/PID/mem and ptrace to the same user; exec gives a child its own setting.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace tabload
