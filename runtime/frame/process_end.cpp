#include "runtime/frame/process_end.h"

#include <cstdio>
#include <iostream>

#include "runtime/frame/os_process.h"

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
  os::leave_process(status);
}

}  // namespace stl2wrl
