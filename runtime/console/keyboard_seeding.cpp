#include "runtime/console/keyboard_seeding.h"

#include <algorithm>
#include <array>

namespace stl2wrl {
namespace {

// The keys start-up looks for, in the order they go down. The Scroll Lock
// key goes first: after a Ctrl it would be a break.
constexpr std::array kSeededKeys = {
    key_code::kScrollLockKey, key_code::kLeftShift, key_code::kRightShift, key_code::kLeftCtrl,
    key_code::kRightCtrl,     key_code::kLeftAlt,   key_code::kRightAlt,
};

bool contains(std::span<const uint32_t> codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

void seed_keyboard(Keyboard& keyboard, const LockStates& locks,
                   std::span<const uint32_t> keys_down) {
  if (locks.scroll_lock) keyboard.hold_key(key_code::kScrollLockState);
  for (uint32_t code : kSeededKeys) {
    if (contains(keys_down, code)) keyboard.key_down(code);
  }
  if (locks.caps_lock) keyboard.key_down(key_code::kCapsLockState);
  if (locks.num_lock) keyboard.key_down(key_code::kNumLockState);
  keyboard.refresh_keyboard_flags();
  keyboard.reset_key_buffer();
}

void seed_keyboard(Keyboard& keyboard, RealKeyboard& real) {
  const LockStates locks = real.lock_states();
  const std::vector<uint32_t> keys = real.keys_down();
  seed_keyboard(keyboard, locks, keys);
}

void poll_lock_keys(Keyboard& keyboard, RealKeyboard& real) {
  const LockStates locks = real.lock_states();
  keyboard.poll_lock_keys(locks.scroll_lock, locks.caps_lock, locks.num_lock);
}

}  // namespace stl2wrl
