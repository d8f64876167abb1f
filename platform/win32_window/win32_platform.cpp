// The Windows window platform: the window and the keyboard state behind the
// console's WindowPlatform.

#include "platform/win32_window/win32_keyboard.h"
#include "platform/win32_window/win32_window.h"
#include "runtime/console/window_platform.h"

namespace stl2wrl {
namespace {

class Win32WindowPlatform final : public WindowPlatform {
 public:
  WindowHost& window() override { return window_; }
  RealKeyboard& keyboard() override { return keyboard_; }
  // A Windows display does not go away under a running program.
  void on_display_lost(std::function<void()>) override {}

 private:
  Win32WindowHost window_;
  Win32KeyboardState keyboard_;
};

}  // namespace

std::unique_ptr<WindowPlatform> make_window_platform() {
  return std::make_unique<Win32WindowPlatform>();
}

}  // namespace stl2wrl
