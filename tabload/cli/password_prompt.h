#pragma once
// tabload-cli's password: never a command-line flag, which the process list would show.
#include "secret.h"

namespace tabload {

/// $ISC_PASSWORD, else asked without echo when standard input is a terminal, else none.
/// The environment keeps no copy afterwards: the variable's bytes are overwritten
/// where they stand (so /proc/PID/environ no longer shows them) and it is removed,
/// so no program started later inherits it. What was typed is wiped once held.
Secret ReadPassword();

}  // namespace tabload
