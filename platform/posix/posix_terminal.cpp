// Whether standard error is a terminal, and how wide a terminal is.

#include <sys/ioctl.h>
#include <unistd.h>

#include "hosts/host_os.h"

namespace stl2wrl::os {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int terminal_columns(std::FILE* terminal) {
  struct winsize size {};
  if (terminal == nullptr || ioctl(fileno(terminal), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace stl2wrl::os
