// Whether standard error is a terminal.

#include <unistd.h>

#include "runtime/frame/os_process.h"

namespace stl2wrl::os {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace stl2wrl::os
