// Seeding the key state from the real keyboard at start-up.

#include <gtest/gtest.h>

#include <set>

#include "platform/x11/x11_keyboard.h"

namespace stl2wrl {
namespace {

using namespace key_code;

const std::set<uint32_t> watched = {kScrollLockState, kScrollLockKey, kLeftShift, kRightShift,
                                    kLeftCtrl,        kRightCtrl,     kLeftAlt,   kRightAlt,
                                    kCapsLockState,   kNumLockState};

struct SeedCase {
  const char* name;
  LockStates locks;
  KeysDown keys;
  std::set<uint32_t> held;
  uint8_t shift_flags;  // LowMemoryImage 0x417
};

TEST(SeedKeyboard, HoldsWhatIsDownOrOnAndTypesNothing) {
  const SeedCase cases[] = {
      {"nothing", {}, {}, {}, 0x00},
      {"lock states",
       {true, true, true},
       {},
       {kScrollLockState, kCapsLockState, kNumLockState},
       0x70},
      {"modifiers",
       {},
       {false, true, true, true, true, true, true},
       {kLeftShift, kRightShift, kLeftCtrl, kRightCtrl, kLeftAlt, kRightAlt},
       0x0F},
      {"right shift alone", {}, {false, false, true}, {kRightShift}, 0x01},
      // The Scroll Lock key is seeded before Ctrl: after it, it would be a break
      // instead of a press that flips the Scroll Lock state.
      {"scroll lock key with ctrl",
       {},
       {true, false, false, true},
       {kScrollLockKey, kLeftCtrl, kScrollLockState},
       0x14},
  };
  for (const SeedCase& c : cases) {
    RequestWords words;
    LowMemoryImage low_memory;
    PresentationRequests requests;
    Keyboard keyboard(low_memory, words, requests);
    keyboard.key_buffer_put('x', 0x2D);  // a stray key from before the seeding

    seed_keyboard(keyboard, c.locks, c.keys);

    std::set<uint32_t> held;
    for (uint32_t code : watched) {
      if (keyboard.is_key_held(code)) held.insert(code);
    }
    EXPECT_EQ(held, c.held) << c.name;
    EXPECT_EQ(low_memory.data()[Keyboard::kShiftFlags], c.shift_flags) << c.name;
    EXPECT_EQ(words.end_requested.load(), 0) << c.name;
    KeyBuffer buffer(low_memory);
    EXPECT_TRUE(buffer.empty()) << c.name;
    EXPECT_EQ(low_memory.data()[KeyBuffer::kReadPosition], KeyBuffer::kFirstSlot) << c.name;
  }
}

}  // namespace
}  // namespace stl2wrl
