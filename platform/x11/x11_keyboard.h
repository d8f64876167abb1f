#pragma once
// The real keyboard as the X server sees it, for what the key callbacks never
// report: the lock states and the modifier keys held at start-up. It keeps a
// display connection of its own, so the display thread's polling never shares
// one with the window thread.

#include <memory>
#include <mutex>

#include "runtime/console/keyboard.h"

namespace stl2wrl {

// Keys down at the moment of asking.
struct KeysDown {
  bool scroll_lock = false;
  bool left_shift = false;
  bool right_shift = false;
  bool left_ctrl = false;
  bool right_ctrl = false;
  bool left_alt = false;
  bool right_alt = false;
};

class X11KeyboardState {
 public:
  // Opens the display named by DISPLAY; without one every key reads up and
  // every lock off.
  X11KeyboardState();
  ~X11KeyboardState();
  X11KeyboardState(const X11KeyboardState&) = delete;
  X11KeyboardState& operator=(const X11KeyboardState&) = delete;

  bool connected() const;
  LockStates lock_states();
  KeysDown keys_down();

 private:
  struct Connection;
  std::mutex mutex_;  // start-up and the display thread may both ask
  std::unique_ptr<Connection> connection_;
};

// Start-up: the held-key list from the real keyboard (locks on, modifiers
// down), then an empty KeyBuffer.
void seed_keyboard(Keyboard& keyboard, const LockStates& locks, const KeysDown& keys);

// The display thread's lock-key polling, from the real lock states.
void poll_lock_keys(Keyboard& keyboard, X11KeyboardState& real);

}  // namespace stl2wrl
