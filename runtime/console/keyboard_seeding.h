#pragma once
// The real keyboard as a window system reports it, for what key events never
// carry: the lock toggles, and the keys already down when the program
// starts. The platform only reports; what the console makes of it is here.

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/console/keyboard.h"

namespace stl2wrl {

// Any thread may ask: start-up seeds from it, the display thread polls it.
class RealKeyboard {
 public:
  virtual ~RealKeyboard() = default;
  // Which lock toggles are on now; all off when the window system cannot tell.
  virtual LockStates lock_states() = 0;
  // The keys down now, as key codes (key_table.h). Only the Scroll Lock key
  // and the six modifiers matter; a platform may report more or fewer.
  virtual std::vector<uint32_t> keys_down() = 0;
};

// Start-up: the held-key list from the real keyboard (lock states on, the
// Scroll Lock key and modifiers down), then the flag bytes and an empty
// KeyBuffer. Keys that type something are never seeded: nothing is typed.
void seed_keyboard(Keyboard& keyboard, const LockStates& locks,
                   std::span<const uint32_t> keys_down);
void seed_keyboard(Keyboard& keyboard, RealKeyboard& real);

// The display thread's lock-key polling, from the real lock states.
void poll_lock_keys(Keyboard& keyboard, RealKeyboard& real);

}  // namespace stl2wrl
