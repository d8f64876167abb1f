/*
 * Presses keys on a Keyboard, through the freeglut callbacks or directly through key_down, and
 * checks what they leave behind: ring entries, held keys, flag bytes, pause and exit words,
 * full-screen requests and scan history. Keyboard and KeyBuffer work on the same low memory image,
 * so what one puts in the ring the other takes out. Everything runs on one thread, and results can
 * be checked straight after a press. A modifier has to be pressed before the key it alters, and
 * fresh rigs keep held keys from leaking between cases.
 */
#include "runtime/console/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/console/key_callbacks.h"

namespace stl2wrl {

// Found by argument lookup, so gtest prints entries readably.
std::ostream& operator<<(std::ostream& out, const KeyEntry& e) {
  // The casts print numbers instead of raw characters, and std::dec undoes std::hex, which would
  // otherwise stick to the stream. The entry for 'a' prints as (97, 0x1e).
  return out << "(" << int(e.character) << ", 0x" << std::hex << int(e.scan) << std::dec << ")";
}

namespace {

using Entries = std::vector<KeyEntry>;

// freeglut special keys used below.
constexpr int kGlutF1 = 1, kGlutF2 = 2, kGlutF11 = 11, kGlutF12 = 12, kGlutUp = 101,
              kGlutLeftShift = 112, kGlutLeftCtrl = 114, kGlutLeftAlt = 116, kGlutRightAlt = 117;

// The low memory, the words and the requests are declared above the keyboard and the reader
// because members are built in that order and both constructors need them.
struct KeyboardRig {
  KeyboardRig() : keyboard(low, words, presentation), reader(low) {}

  // Takes entries until the ring is empty, so a later call returns just the keys typed since this
  // one.
  Entries drain() {
    Entries taken;
    KeyEntry entry;
    while (reader.take(entry)) taken.push_back(entry);
    return taken;
  }
  // Offsets count from the start of the image, so a BIOS address such as 0x41A can be used as it
  // stands.
  uint8_t low_byte(std::size_t offset) const { return low.data()[offset]; }

  LowMemoryImage low;
  RequestWords words;
  PresentationRequests presentation;
  Keyboard keyboard;
  KeyBuffer reader;
};

// ---- translation ----------------------------------------------------------------

TEST(KeyTranslation, KeysAndModifiersBecomeTheirBufferEntries) {
  // The held keys go down first and stay down, then press delivers the key under test. The
  // expected list is the whole content of the ring afterwards, so an empty one means that nothing
  // was typed.
  struct Case {
    const char* name;
    std::initializer_list<int> held;  // freeglut special keys pressed first
    std::function<void(Keyboard&)> press;
    Entries expected;
  };
  // The inner function copies the code and modifiers, since it runs long after this call has
  // returned.
  auto typed = [](unsigned char c, int modifiers = 0) {
    return [=](Keyboard& k) { on_keyboard(k, c, modifiers); };
  };
  auto special = [](int key) { return [=](Keyboard& k) { on_special(k, key); }; };
  const int ctrl = kModifierCtrl, shift = kModifierShift, alt = kModifierAlt;
  // The scan code names the key and the character depends on the modifiers: 'a', Shift+A and
  // Ctrl+A give 97, 65 and 1, all with scan 0x1E. Code 8 is ambiguous: from the window with Ctrl
  // held it counts as Ctrl+H, scan 0x23, while key_down(8) stays Backspace and gives 127. An
  // extended code without a row falls back to its high byte, so 0x3000 gives scan 0x30.
  const Case cases[] = {
      {"a", {}, typed('a'), {{97, 0x1E}}},
      {"Shift+A", {kGlutLeftShift}, typed('A', shift), {{65, 0x1E}}},
      {"Ctrl+A", {kGlutLeftCtrl}, typed(1, ctrl), {{1, 0x1E}}},
      {"Ctrl+Shift+A", {kGlutLeftCtrl, kGlutLeftShift}, typed(1, ctrl | shift), {{1, 0x1E}}},
      {"Ctrl+Enter", {kGlutLeftCtrl}, typed(10, ctrl), {{10, 0x1C}}},
      {"Enter", {}, typed(13), {{13, 0x1C}}},
      {"Backspace", {}, typed(8), {{8, 0x0E}}},
      {"Backspace's Ctrl column",
       {kGlutLeftCtrl},
       [](Keyboard& k) { k.key_down(8); },
       {{127, 0x0E}}},
      {"code 8 from the window with Ctrl is Ctrl+H", {kGlutLeftCtrl}, typed(8, ctrl), {{8, 0x23}}},
      {"Escape", {}, typed(27), {{27, 0x01}}},
      {"Tab", {}, typed(9), {{9, 0x0F}}},
      {"Shift+Tab", {kGlutLeftShift}, typed(9, shift), {{0, 0x0F}}},
      {"Alt+Tab types nothing", {kGlutLeftAlt}, typed(9, alt), {}},
      {"Ctrl+1 types nothing", {kGlutLeftCtrl}, typed('1', ctrl), {}},
      {"Ctrl+2", {kGlutLeftCtrl}, typed('2', ctrl), {{0, 0x03}}},
      {"Ctrl+6", {kGlutLeftCtrl}, typed('6', ctrl), {{30, 0x07}}},
      {"Ctrl+[", {kGlutLeftCtrl}, typed('[', ctrl), {{27, 0x1A}}},
      {"Ctrl+space", {kGlutLeftCtrl}, typed(' ', ctrl), {{32, 0x39}}},
      {"Shift+/", {kGlutLeftShift}, typed('?', shift), {{'?', 0x35}}},
      {"Up", {}, special(kGlutUp), {{0, 0x48}}},
      {"Ctrl+Up", {kGlutLeftCtrl}, special(kGlutUp), {{0, 0x8D}}},
      {"F1", {}, special(kGlutF1), {{0, 0x3B}}},
      {"Shift+F2", {kGlutLeftShift}, special(kGlutF2), {{0, 0x55}}},
      {"Alt+F11", {kGlutLeftAlt}, special(kGlutF11), {{0, 0x8B}}},
      {"Ctrl+F12", {kGlutLeftCtrl}, special(kGlutF12), {{0, 0x8A}}},
      {"Delete arrives as 127", {}, typed(127), {{0, 0x53}}},
      {"Alt+Delete", {kGlutLeftAlt}, typed(127, alt), {{0, 0xA3}}},
      {"Alt+X", {kGlutLeftAlt}, typed('x', alt), {{0, 0x2D}}},
      {"Alt+1", {kGlutRightAlt}, typed('1', alt), {{0, 0x78}}},
      {"AltGr+2 goes through the Alt column",
       {kGlutLeftCtrl, kGlutRightAlt},
       typed('@', ctrl | alt),
       {{0, 0x79}}},
      {"a character above 127", {}, typed(0xE9), {{0xE9, 0}}},
      {"a control character without a row", {}, typed(3), {{3, 0}}},
      {"key code 0", {}, typed(0), {{0, 0}}},
      {"an extended key without a row", {}, [](Keyboard& k) { k.key_down(0x3000); }, {{0, 0x30}}},
      {"a modifier alone", {}, special(kGlutLeftShift), {}},
      {"an unmapped special key", {}, special(120), {}},
      {"auto-repeat types again",
       {},
       [](Keyboard& k) {
         // Two presses with no release between them are how a repeating key arrives.
         on_keyboard(k, 'q', 0);
         on_keyboard(k, 'q', 0);
       },
       {{'q', 0x10}, {'q', 0x10}}},
  };
  for (const Case& c : cases) {
    KeyboardRig rig;
    for (int key : c.held) on_special(rig.keyboard, key);
    // Clears the ring before the key under test, so the comparison covers that key alone.
    rig.drain();
    c.press(rig.keyboard);
    EXPECT_EQ(rig.drain(), c.expected) << c.name;
  }
}

// A release has to find the same held entry as its press, even when the window delivers a control
// code instead of the letter.
TEST(KeyTranslation, KeyUpTypesNothingAndReleasesTheModifier) {
  KeyboardRig rig;
  on_special(rig.keyboard, kGlutLeftShift);
  EXPECT_EQ(rig.keyboard.is_key_held(key_code::kLeftShift), 1);
  // If this release typed anything, the drain below would return two entries.
  on_keyboard_up(rig.keyboard, 'a', 0);
  on_special_up(rig.keyboard, kGlutLeftShift);
  EXPECT_EQ(rig.keyboard.is_key_held(key_code::kLeftShift), 0);
  on_keyboard(rig.keyboard, 'a', 0);
  EXPECT_EQ(rig.drain(), (Entries{{97, 0x1E}}));  // the normal column again
  // Ctrl+letter up goes back to the letter too, so the held entry is found.
  on_special(rig.keyboard, kGlutLeftCtrl);
  // Ctrl+B arrives as code 2 but is held under the letter 'b'.
  on_keyboard(rig.keyboard, 2, kModifierCtrl);
  EXPECT_EQ(rig.keyboard.is_key_held('b'), 1);
  on_keyboard_up(rig.keyboard, 2, kModifierCtrl);
  EXPECT_EQ(rig.keyboard.is_key_held('b'), 0);
}

// ---- the ring ---------------------------------------------------------------------

TEST(KeyBufferRing, HoldsFifteenKeysAndDropsTheSixteenth) {
  // The offsets run over the even numbers from 30 to 60, which is sixteen slots. One stays free so
  // that a full ring differs from an empty one, where both offsets are equal. The key lost is the
  // newest, 'p', and those already waiting keep their order.
  KeyboardRig rig;
  const std::string typed = "abcdefghijklmnop";  // 16 keys
  for (char c : typed) on_keyboard(rig.keyboard, static_cast<unsigned char>(c), 0);
  Entries taken = rig.drain();
  ASSERT_EQ(taken.size(), 15u);
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].character, typed[i]);
  EXPECT_TRUE(rig.keyboard.key_buffer_put('z', 0));  // room again once read
}

TEST(KeyBufferRing, KeepsTheBiosLayoutAndWrapsAround) {
  KeyboardRig rig;
  // The read offset is at 0x41A and the write offset at 0x41C. Both start at 30, counted from
  // 0x400, which is the first slot at 0x41E.
  EXPECT_EQ(rig.low_byte(0x41A), 30);
  EXPECT_EQ(rig.low_byte(0x41C), 30);
  rig.keyboard.key_buffer_put('x', 0x2D);
  EXPECT_EQ(rig.low_byte(0x41E), 'x');
  EXPECT_EQ(rig.low_byte(0x41F), 0x2D);
  // An entry takes two bytes, character then scan code, so the write offset moves from 30 to 32.
  EXPECT_EQ(rig.low_byte(0x41C), 32);
  EXPECT_EQ(rig.low_byte(0x41D), 0);
  rig.drain();
  // The read offset has caught up with the write offset, which is what empty means.
  EXPECT_EQ(rig.low_byte(0x41A), 32);
  EXPECT_EQ(rig.low_byte(0x41B), 0);

  // Writing starts at 32 here, so the fourteenth key leaves the offset at 60 and the fifteenth
  // wraps it to 30.
  for (int i = 0; i < 40; ++i) {  // two and a half turns, one key at a time
    ASSERT_TRUE(rig.keyboard.key_buffer_put(static_cast<uint8_t>(i), 1));
    const uint8_t write = rig.low_byte(0x41C);
    EXPECT_TRUE(write >= 30 && write <= 60 && write % 2 == 0) << int(write);
    EXPECT_EQ(rig.drain(), (Entries{{static_cast<uint8_t>(i), 1}}));
  }
  // The last slot ends at 0x43D, so a key written past the wrap would show up here.
  for (std::size_t at = 0x43E; at < 0x46C; ++at) EXPECT_EQ(rig.low_byte(at), 0) << at;
}

// ---- pause, break and the full-screen cycle ------------------------------------------

TEST(KeyboardControl, PauseStopsTheProgramAndTheNextKeyOnlyResumes) {
  // The pause is bit 0 of suspend_flag, and event_flag is raised with it. The next key clears the
  // whole word and is swallowed, while the one after it is typed as usual.
  KeyboardRig rig;
  rig.keyboard.key_down(key_code::kPause);
  EXPECT_EQ(rig.words.suspend_flag.load() & 1, 1);
  EXPECT_EQ(rig.words.event_flag.load(), 1u);
  on_keyboard(rig.keyboard, 'x', 0);
  EXPECT_EQ(rig.words.suspend_flag.load(), 0);
  EXPECT_TRUE(rig.drain().empty());  // the resuming key is not typed
  on_keyboard(rig.keyboard, 'y', 0);
  EXPECT_EQ(rig.drain(), (Entries{{'y', 0x15}}));

  // Num Lock turning on while Ctrl is held is a pause as well.
  on_special(rig.keyboard, kGlutLeftCtrl);
  // Ctrl must already be held when the poll sees Num Lock go from off to on.
  rig.keyboard.poll_lock_keys(false, false, true);
  EXPECT_EQ(rig.words.suspend_flag.load() & 1, 1);
}

// With exit_trapped at 0, Break sets end_requested. With it at 1, Break leaves that word alone and
// puts 2 in exit_request, so the program can handle the exit itself.
TEST(KeyboardControl, BreakEndsTheProgramOrRaisesATrappedExit) {
  struct Case {
    const char* name;
    uint32_t trapped;
    std::function<void(Keyboard&)> press;
    uint8_t end_requested;
    uint32_t exit_request;
  };
  const Case cases[] = {
      {"Break", 0, [](Keyboard& k) { k.key_down(key_code::kBreak); }, 1, 0},
      {"Ctrl+Scroll Lock", 0,
       [](Keyboard& k) {
         // Ctrl has to go down first, because Scroll Lock counts as Break while Ctrl is held.
         on_special(k, kGlutLeftCtrl);
         k.key_down(key_code::kScrollLockKey);
       },
       1, 0},
      {"Break while trapped", 1, [](Keyboard& k) { k.key_down(key_code::kBreak); }, 0, 2},
  };
  for (const Case& c : cases) {
    KeyboardRig rig;
    // Stored before the press, since the keyboard chooses between the two outcomes when Break
    // arrives.
    rig.words.exit_trapped.store(c.trapped);
    c.press(rig.keyboard);
    EXPECT_EQ(rig.words.end_requested.load(), c.end_requested) << c.name;
    EXPECT_EQ(rig.words.exit_request.load(), c.exit_request) << c.name;
    EXPECT_TRUE(rig.drain().empty()) << c.name;
  }
}

// One step of the full-screen cycle. The defaulted comparison lets whole vectors of steps be
// compared.
struct Screen {
  int32_t mode;
  int32_t smooth;
  bool operator==(const Screen&) const = default;
};

TEST(KeyboardControl, AltEnterCyclesFiveStepsBackToTheWindow) {
  KeyboardRig rig;
  on_special(rig.keyboard, kGlutLeftAlt);
  std::vector<Screen> seen;
  for (int press = 0; press < 5; ++press) {
    // Cleared before each press, so the check below shows that this press asked for the redraw and
    // not an earlier one.
    rig.presentation.redraw_completely.store(0);
    on_keyboard(rig.keyboard, 13, kModifierAlt);
    EXPECT_EQ(rig.presentation.redraw_completely.load(), 1u);
    // The presentation carries the request out before the next press.
    if (int32_t request = rig.presentation.fullscreen_request.exchange(-1); request != -1) {
      // The exchange took the request and left -1, which stands for none waiting. A step that
      // changes just the smoothing brings no new mode and skips this.
      rig.presentation.fullscreen_mode.store(request);
    }
    seen.push_back(
        {rig.presentation.fullscreen_mode.load(), rig.presentation.fullscreen_smooth.load()});
  }
  // Smoothing is switched on within a full-screen mode before the cycle moves to the next one. The
  // last step returns to mode 0 and leaves smoothing at 1.
  const std::vector<Screen> expected = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(rig.drain().empty());
}

// No request is carried out between the presses, so each one has to go on from the request still
// waiting. If they all started from mode 0, a switch to mode 1 would be left over.
TEST(KeyboardControl, QuickAltEnterPressesEndWithNoStaleRequest) {
  KeyboardRig rig;
  on_special(rig.keyboard, kGlutRightAlt);
  for (int press = 0; press < 5; ++press) on_keyboard(rig.keyboard, 13, kModifierAlt);
  // Nothing was carried out in between: the cycle is back at the windowed mode
  // in force, so no switch may be left waiting.
  EXPECT_EQ(rig.presentation.fullscreen_request.load(), -1);
  EXPECT_EQ(rig.presentation.fullscreen_mode.load(), 0);
  // The smoothing takes effect at once without a request, so it shows the value of the fifth step.
  EXPECT_EQ(rig.presentation.fullscreen_smooth.load(), 1);
}

// ---- held keys, lock states and the flag bytes --------------------------------------------

TEST(KeyboardState, FlagBytesFollowTheHeldKeys) {
  // The bits are the whole expected byte, not a mask, so a stray bit in the same byte fails too. A
  // key that shows in two bytes has a row for each.
  struct Case {
    const char* name;
    uint32_t key;
    std::size_t offset;
    uint8_t bits;
  };
  const Case cases[] = {
      {"right Shift", key_code::kRightShift, Keyboard::kShiftFlags, 0x01},
      {"left Shift", key_code::kLeftShift, Keyboard::kShiftFlags, 0x02},
      {"left Ctrl", key_code::kLeftCtrl, Keyboard::kShiftFlags, 0x04},
      {"left Ctrl", key_code::kLeftCtrl, Keyboard::kExtraFlags, 0x01},
      {"right Ctrl", key_code::kRightCtrl, Keyboard::kRightKeyFlags, 0x11},
      {"left Alt", key_code::kLeftAlt, Keyboard::kShiftFlags, 0x08},
      {"left Alt", key_code::kLeftAlt, Keyboard::kExtraFlags, 0x02},
      {"right Alt", key_code::kRightAlt, Keyboard::kRightKeyFlags, 0x12},
      {"Num Lock", key_code::kNumLockState, Keyboard::kShiftFlags, 0x20},
      {"Caps Lock", key_code::kCapsLockState, Keyboard::kShiftFlags, 0x40},
      {"Scroll Lock key", key_code::kScrollLockKey, Keyboard::kExtraFlags, 0x10},
      {"Scroll Lock key", key_code::kScrollLockKey, Keyboard::kShiftFlags, 0x10},  // state on
  };
  for (const Case& c : cases) {
    KeyboardRig rig;
    // The fresh rig starts with these bytes clear, so what is read next comes from this press
    // alone.
    rig.keyboard.key_down(c.key);
    EXPECT_EQ(rig.low_byte(c.offset), c.bits) << c.name;
    EXPECT_EQ(rig.keyboard.is_key_held(c.key), 1) << c.name;
    rig.keyboard.key_up(c.key);
    EXPECT_EQ(rig.keyboard.is_key_held(c.key), 0) << c.name;
  }
}

// Insert has two separate states: the mode, which a press toggles, and the key itself, which is
// down or up.
TEST(KeyboardState, InsertTogglesInsertModeOnlyOnAFreshPlainPress) {
  KeyboardRig rig;
  auto insert_mode = [&] { return rig.keyboard.is_key_held(key_code::kInsertState); };
  rig.keyboard.key_down(key_code::kInsert);
  EXPECT_EQ(insert_mode(), 1);
  // Bit 0x80 here is the insert mode, while the same bit in the extra flags says that the key is
  // down.
  EXPECT_EQ(rig.low_byte(Keyboard::kShiftFlags), 0x80);
  EXPECT_EQ(rig.low_byte(Keyboard::kExtraFlags), 0x80);
  rig.keyboard.key_down(key_code::kInsert);  // auto-repeat
  EXPECT_EQ(insert_mode(), 1);
  rig.keyboard.key_up(key_code::kInsert);
  // The release clears the key's own bit, which makes the next press a fresh one.
  EXPECT_EQ(rig.low_byte(Keyboard::kExtraFlags), 0x00);
  rig.keyboard.key_down(key_code::kInsert);
  EXPECT_EQ(insert_mode(), 0);
  rig.keyboard.key_up(key_code::kInsert);
  on_special(rig.keyboard, kGlutLeftShift);
  // With Shift held the press leaves the mode off, though it is still typed.
  rig.keyboard.key_down(key_code::kInsert);
  EXPECT_EQ(insert_mode(), 0);
  // All four presses are typed, including the repeat and the shifted one: toggling and typing do
  // not depend on each other.
  EXPECT_EQ(rig.drain(), (Entries{{0, 0x52}, {0, 0x52}, {0, 0x52}, {0, 0x52}}));
}

TEST(KeyboardState, LockPollingFollowsTheRealToggles) {
  KeyboardRig rig;
  Keyboard& k = rig.keyboard;
  // The arguments are Scroll, Caps and Num Lock, in that order.
  k.poll_lock_keys(true, true, true);
  EXPECT_EQ(k.is_key_held(key_code::kScrollLockState), 1);
  EXPECT_EQ(k.is_key_held(key_code::kCapsLockState), 1);
  EXPECT_EQ(k.is_key_held(key_code::kNumLockState), 1);
  // The three lock bits together: 0x10, 0x20 and 0x40.
  EXPECT_EQ(rig.low_byte(Keyboard::kShiftFlags), 0x70);
  k.poll_lock_keys(false, true, false);
  EXPECT_EQ(k.is_key_held(key_code::kScrollLockState), 0);
  EXPECT_EQ(k.is_key_held(key_code::kCapsLockState), 1);
  EXPECT_EQ(k.is_key_held(key_code::kNumLockState), 0);
  // Caps Lock stayed on through both polls, so its bit is the one left.
  EXPECT_EQ(rig.low_byte(Keyboard::kShiftFlags), 0x40);
  EXPECT_TRUE(rig.drain().empty());

  // A lock turning on during a pause ends the pause.
  k.key_down(key_code::kPause);
  // Caps Lock was already on, so Num Lock is the change that ends the pause. Ctrl is not held, so
  // it does not begin a new one.
  k.poll_lock_keys(false, true, true);
  EXPECT_EQ(rig.words.suspend_flag.load(), 0);
}

TEST(KeyboardState, ScanHistoryRecordsMakeAndBreakCodes) {
  KeyboardRig rig;
  Keyboard& k = rig.keyboard;
  on_keyboard(k, 'a', 0);
  on_keyboard(k, 'a', 0);  // a repeat of the last code is not stored again
  on_keyboard_up(k, 'a', 0);
  on_special(k, kGlutLeftShift);
  on_special_up(k, kGlutLeftShift);
  on_special(k, kGlutUp);
  on_keyboard(k, 0xE9, 0);  // no row: no history
  // A break code is the make code plus 0x80: 0x1E and 0x9E for 'a', 0x2A and 0xAA for left Shift.
  EXPECT_EQ(k.scan_code_history(), (std::vector<uint8_t>{0x1E, 0x9E, 0x2A, 0xAA, 0x48}));

  // Press and release alternate, so no code repeats the last one and all 400 are stored. With the
  // five before them that makes 405, and the oldest 149 must go.
  for (int i = 0; i < 200; ++i) {
    on_keyboard(k, 'a', 0);
    on_keyboard_up(k, 'a', 0);
  }
  // The 256 codes kept are 128 whole pairs, which is why the history begins with a make code and
  // ends with a break code.
  const std::vector<uint8_t> history = k.scan_code_history();
  ASSERT_EQ(history.size(), 256u);
  EXPECT_EQ(history.front(), 0x1E);  // the oldest went first
  EXPECT_EQ(history.back(), 0x9E);
}

}  // namespace
}  // namespace stl2wrl
