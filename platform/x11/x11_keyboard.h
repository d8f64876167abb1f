#pragma once
// The real keyboard as the X server sees it: the lock indicators, and the
// Scroll Lock key and modifiers down. It keeps a display connection of its
// own, so the display thread's polling never shares one with the window thread.

#include <memory>
#include <mutex>

#include "runtime/console/keyboard_seeding.h"

namespace stl2wrl {

class X11KeyboardState final : public RealKeyboard {
 public:
  // Opens the display named by DISPLAY; without one every key reads up and
  // every lock off.
  X11KeyboardState();
  ~X11KeyboardState() override;
  X11KeyboardState(const X11KeyboardState&) = delete;
  X11KeyboardState& operator=(const X11KeyboardState&) = delete;

  bool connected() const;
  LockStates lock_states() override;
  std::vector<uint32_t> keys_down() override;

 private:
  struct Connection;
  std::mutex mutex_;  // start-up and the display thread may both ask
  std::unique_ptr<Connection> connection_;
};

}  // namespace stl2wrl
