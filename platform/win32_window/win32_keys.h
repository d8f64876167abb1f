#pragma once
// The window procedure's keyboard messages in the console's terms: what each
// one hands the freeglut-style key callbacks or the event hook. No system
// call here: the window procedure reads the keyboard state and passes it in.

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/console/console_words.h"
#include "runtime/console/keyboard.h"

namespace stl2wrl {

// Which callback a message reaches, and with what.
enum class KeyAction : uint8_t {
  none,          // not reported: the key's character comes as a character message
  character,     // on_keyboard(key)
  character_up,  // on_keyboard_up(key)
  special,       // on_special(key), a freeglut special key number
  special_up,    // on_special_up(key)
  pause_key,     // the event hook's key event: key 100019 or 100318, value +1 or -1
};

struct KeyReport {
  KeyAction action = KeyAction::none;
  int32_t key = 0;
  int32_t value = 0;  // pause_key only

  bool operator==(const KeyReport&) const = default;
};

// One keyboard message as the window procedure got it. `up_character` is the
// one character that ToAscii makes of the key in the current keyboard state,
// 0 when it makes none or several; only key-ups use it.
struct KeyMessage {
  uint32_t message = 0;
  uint32_t virtual_key = 0;  // wParam: the key, or the character of a character message
  uint32_t up_character = 0;
};

// Remembers which code the Pause key went down with, so that its release
// reports the same one: Ctrl may go up first, and wine sends the release of
// Ctrl+Break as a release of Pause.
class KeyTranslator {
 public:
  KeyReport translate(const KeyMessage& message);

 private:
  uint32_t pause_down_code_ = 0;
};

// The six modifier keys, in the order of their bits in `down`.
enum ModifierKey : uint8_t {
  left_ctrl,
  right_ctrl,
  left_shift,
  right_shift,
  left_alt,
  right_alt,
  modifier_key_count
};

// The modifiers are read before every message, and each change is reported
// as a freeglut special key going down or up.
class ModifierWatch {
 public:
  std::vector<KeyReport> changes(uint8_t down);

 private:
  uint8_t down_ = 0;
};

// Hands one report to the console; `modifiers` are glutGetModifiers() bits.
void deliver_key(const KeyReport& report, int modifiers, Keyboard& keyboard, RequestWords& words);

}  // namespace stl2wrl
