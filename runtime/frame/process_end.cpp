#include "runtime/frame/process_end.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace stl2wrl {

int ImmediateExit::window_status(EndReason reason) {
  return reason == EndReason::display_unavailable ? 1 : 0;
}

void ImmediateExit::end_process_now(EndReason reason) {
  exit_now(window_status(reason));
}

void exit_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace stl2wrl
