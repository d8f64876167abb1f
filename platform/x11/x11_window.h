#pragma once
// The one window on X11: freeglut with a double-buffered RGBA OpenGL context
// with depth, its callbacks and redisplay timer, and the three events freeglut
// does not report on X11 (the close request, Pause and Break). All of it runs
// on the window thread, the process's main thread.

#include <cstdint>
#include <functional>

#include "runtime/console/window_host.h"

namespace stl2wrl {

// Lets several threads use Xlib, and makes losing the X server an end of the
// process rather than Xlib's own exit, whose exit handlers would race the
// other threads. Call it first, before anything touches X.
void prepare_x11_threads();

// Losing the X server, found by any thread that talks to it, writes one line
// on standard error and calls `lost` on that thread; `lost` must not return.
// Set it once, before any thread but the main one uses X. Until then the loss
// ends the process at once with status 1.
void on_x_server_lost(std::function<void()> lost);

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
