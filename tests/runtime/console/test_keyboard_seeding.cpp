// Seeding the key state from the real keyboard at start-up, and the lock
// polling, as the console does them whatever window system reports the keys.

#include "runtime/console/keyboard_seeding.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace stl2wrl {
namespace {

using namespace key_code;

const std::set<uint32_t> watched = {kScrollLockState, kScrollLockKey, kLeftShift,  kRightShift,
                                    kLeftCtrl,        kRightCtrl,     kLeftAlt,    kRightAlt,
                                    kCapsLockState,   kNumLockState,  kInsertState};

struct SeedRig {
  SeedRig() : keyboard(low_memory, words, requests) {}

  std::set<uint32_t> held() {
    std::set<uint32_t> found;
    for (uint32_t code : watched) {
      if (keyboard.is_key_held(code)) found.insert(code);
    }
    return found;
  }

  RequestWords words;
  LowMemoryImage low_memory;
  PresentationRequests requests;
  Keyboard keyboard;
};

// A window system's view of the keyboard, fixed by the test.
class FixedKeyboard final : public RealKeyboard {
 public:
  FixedKeyboard(LockStates locks, std::vector<uint32_t> keys) : locks_(locks), keys_(keys) {}
  LockStates lock_states() override { return locks_; }
  std::vector<uint32_t> keys_down() override { return keys_; }

 private:
  LockStates locks_;
  std::vector<uint32_t> keys_;
};

struct SeedCase {
  const char* name;
  LockStates locks;
  std::vector<uint32_t> keys_down;
  std::set<uint32_t> held;
  uint8_t shift_flags;  // LowMemoryImage 0x417
  uint8_t extra_flags;  // LowMemoryImage 0x418
};

TEST(SeedKeyboard, HoldsWhatIsDownOrOnAndTypesNothing) {
  const SeedCase cases[] = {
      {"nothing", {}, {}, {}, 0x00, 0x00},
      {"lock states",
       {true, true, true},
       {},
       {kScrollLockState, kCapsLockState, kNumLockState},
       0x70,
       0x00},
      {"caps lock alone", {false, true, false}, {}, {kCapsLockState}, 0x40, 0x00},
      {"modifiers",
       {},
       {kLeftShift, kRightShift, kLeftCtrl, kRightCtrl, kLeftAlt, kRightAlt},
       {kLeftShift, kRightShift, kLeftCtrl, kRightCtrl, kLeftAlt, kRightAlt},
       0x0F,
       0x03},
      {"right shift alone", {}, {kRightShift}, {kRightShift}, 0x01, 0x00},
      // The Scroll Lock key is seeded before Ctrl, in whatever order the
      // platform lists them: after Ctrl it would be a break instead of a
      // press that flips the Scroll Lock state.
      {"scroll lock key with ctrl",
       {},
       {kScrollLockKey, kLeftCtrl},
       {kScrollLockKey, kLeftCtrl, kScrollLockState},
       0x14,
       0x11},
      {"ctrl listed before the scroll lock key",
       {},
       {kLeftCtrl, kScrollLockKey},
       {kScrollLockKey, kLeftCtrl, kScrollLockState},
       0x14,
       0x11},
      // Scroll Lock already on and its key held: the key flips it off.
      {"scroll lock on and its key held",
       {true, false, false},
       {kScrollLockKey},
       {kScrollLockKey},
       0x00,
       0x10},
      // Keys that type, or that pause or break, are not the seeding's: a
      // letter, Insert (which would flip insert mode), Pause and Break.
      {"keys that would type or act",
       {},
       {'a', kInsert, kPause, kBreak, kLeftAlt},
       {kLeftAlt},
       0x08,
       0x02},
  };
  for (const SeedCase& c : cases) {
    SeedRig rig;
    rig.keyboard.key_buffer_put('x', 0x2D);  // a stray key from before the seeding

    seed_keyboard(rig.keyboard, c.locks, c.keys_down);

    EXPECT_EQ(rig.held(), c.held) << c.name;
    EXPECT_EQ(rig.keyboard.is_key_held('a'), 0) << c.name;
    EXPECT_EQ(rig.keyboard.is_key_held(kInsert), 0) << c.name;
    EXPECT_EQ(rig.low_memory.data()[Keyboard::kShiftFlags], c.shift_flags) << c.name;
    EXPECT_EQ(rig.low_memory.data()[Keyboard::kExtraFlags], c.extra_flags) << c.name;
    EXPECT_EQ(rig.words.end_requested.load(), 0) << c.name;
    EXPECT_EQ(rig.words.suspend_flag.load(), 0) << c.name;
    KeyBuffer buffer(rig.low_memory);
    EXPECT_TRUE(buffer.empty()) << c.name;
    EXPECT_EQ(rig.low_memory.data()[KeyBuffer::kReadPosition], KeyBuffer::kFirstSlot) << c.name;
  }
}

// The lock states go down after the modifiers, through key_down like any
// later change: Num Lock on with a Ctrl held starts the program paused.
TEST(SeedKeyboard, NumLockOnWithCtrlHeldPauses) {
  SeedRig rig;
  seed_keyboard(rig.keyboard, {false, false, true}, std::vector<uint32_t>{kRightCtrl});
  EXPECT_EQ(rig.words.suspend_flag.load() & 1, 1);
  EXPECT_EQ(rig.held(), (std::set<uint32_t>{kRightCtrl, kNumLockState}));
}

TEST(SeedKeyboard, ReadsTheRealKeyboardItIsGiven) {
  SeedRig rig;
  FixedKeyboard real({false, true, false}, {kLeftShift});
  seed_keyboard(rig.keyboard, real);
  EXPECT_EQ(rig.held(), (std::set<uint32_t>{kLeftShift, kCapsLockState}));
}

TEST(PollLockKeys, FollowsTheRealLockStates) {
  SeedRig rig;
  FixedKeyboard all_on({true, true, true}, {});
  poll_lock_keys(rig.keyboard, all_on);
  EXPECT_EQ(rig.held(), (std::set<uint32_t>{kScrollLockState, kCapsLockState, kNumLockState}));
  FixedKeyboard caps_only({false, true, false}, {});
  poll_lock_keys(rig.keyboard, caps_only);
  EXPECT_EQ(rig.held(), (std::set<uint32_t>{kCapsLockState}));
}

}  // namespace
}  // namespace stl2wrl
