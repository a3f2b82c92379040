#pragma once
// tabload-cli's password: never a command-line flag, which the process list would show.
#include "secret.h"

namespace tabload {

/// $ISC_PASSWORD, else asked without echo when standard input is a terminal, else none.
Secret ReadPassword();

}  // namespace tabload
