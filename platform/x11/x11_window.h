#pragma once
// The one window on X11: freeglut with a double-buffered RGBA OpenGL context
// with depth, its callbacks and redisplay timer, and the three events freeglut
// does not report on X11 (the close request, Pause and Break). All of it runs
// on the window thread, the process's main thread.

#include <cstdint>

#include "runtime/console/window_host.h"

namespace stl2wrl {

// Lets several threads use Xlib. Call it first, before anything touches X.
void prepare_x11_threads();

// freeglut keeps one window and one set of callbacks for the process, so
// this is a view of process-wide state: open it once, from the main thread.
class X11WindowHost final : public WindowHost {
 public:
  bool open(int& argc, char** argv, const WindowParts& parts) override;
  void run_loop() override;
  bool created() const override;
  uint64_t id() const override;
  // Resizes keep the window's size hints equal to its size, so that the user
  // cannot resize it; full screen lifts them.
  WindowOps& ops() override;
};

}  // namespace stl2wrl
