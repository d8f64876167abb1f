#pragma once
// One window system as the window program needs it: the window, the real
// keyboard beside it, and word when the display goes away. The console owns
// this seam; each window platform folder defines make_window_platform(), and
// the build links one of them.

#include <functional>
#include <memory>

#include "runtime/console/keyboard_seeding.h"
#include "runtime/console/window_host.h"

namespace stl2wrl {

class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;

  virtual WindowHost& window() = 0;
  virtual RealKeyboard& keyboard() = 0;
  // Losing the display, found by any thread that talks to it, calls `lost`
  // on that thread; `lost` must not return. Set it once, before any thread
  // but the main one uses the window system. Until then a loss ends the
  // process at once with status 1.
  virtual void on_display_lost(std::function<void()> lost) = 0;
};

// Readies the window system for use from several threads and connects the
// real keyboard. Call it once, on the main thread, before anything else
// touches the window system.
std::unique_ptr<WindowPlatform> make_window_platform();

}  // namespace stl2wrl
