#pragma once
// The real keyboard as Windows reports it: the lock toggles and the Scroll
// Lock key and modifiers down.

#include "runtime/console/keyboard_seeding.h"

namespace stl2wrl {

class Win32KeyboardState final : public RealKeyboard {
 public:
  LockStates lock_states() override;
  std::vector<uint32_t> keys_down() override;
};

}  // namespace stl2wrl
