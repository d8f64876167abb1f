#pragma once
// The one window on Windows: a window of its own class with a WGL context
// (double-buffered RGBA with depth), its message loop with the redisplay
// timer, and a window procedure that hands the console what freeglut's would,
// plus the close request, Pause and Break. All of it runs on the window
// thread, the process's main thread.

#include <cstdint>

#include "runtime/console/window_host.h"

namespace stl2wrl {

// The window is process-wide state, as it is with freeglut: open one, once.
class Win32WindowHost final : public WindowHost {
 public:
  bool open(int& argc, char** argv, const WindowParts& parts) override;
  void run_loop() override;
  bool created() const override;
  uint64_t id() const override;
  WindowOps& ops() override;

  // One turn of the loop without waiting: every waiting message, then the
  // timer and the display callback when they are due. run_loop repeats it.
  void run_pending();
};

}  // namespace stl2wrl
