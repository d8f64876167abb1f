// The X11 window platform: the freeglut window and the keyboard's own
// display connection, behind the console's WindowPlatform.

#include <utility>

#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_window.h"
#include "runtime/console/window_platform.h"

namespace stl2wrl {
namespace {

class X11WindowPlatform final : public WindowPlatform {
 public:
  WindowHost& window() override { return window_; }
  RealKeyboard& keyboard() override { return keyboard_; }
  void on_display_lost(std::function<void()> lost) override { on_x_server_lost(std::move(lost)); }

 private:
  X11WindowHost window_;
  X11KeyboardState keyboard_;
};

}  // namespace

std::unique_ptr<WindowPlatform> make_window_platform() {
  prepare_x11_threads();  // before the keyboard opens its connection
  return std::make_unique<X11WindowPlatform>();
}

}  // namespace stl2wrl
