#include "runtime/console/key_callbacks.h"

namespace stl2wrl {
namespace {

constexpr unsigned char kDeleteCharacter = 127;  // freeglut's code for the Delete key

// With Ctrl, the window has already made a control character of a letter; it
// goes back to the letter so that the Ctrl column of the table makes it again.
uint32_t character_key(unsigned char c, int modifiers) {
  if ((modifiers & kModifierCtrl) != 0) {
    if (c == 10) {
      c = 13;
    } else if (c >= 1 && c <= 26) {
      c = static_cast<unsigned char>(c + ((modifiers & kModifierShift) != 0 ? 64 : 96));
    }
  }
  return c == kDeleteCharacter ? key_code::kDelete : c;
}

struct SpecialKey {
  int glut_key;
  uint32_t code;
};

constexpr SpecialKey kSpecialKeys[] = {
    {1, 0x3B00},
    {2, 0x3C00},
    {3, 0x3D00},
    {4, 0x3E00},
    {5, 0x3F00},
    {6, 0x4000},
    {7, 0x4100},
    {8, 0x4200},
    {9, 0x4300},
    {10, 0x4400},
    {11, 0x8500},
    {12, 0x8600},
    {100, 0x4B00},
    {101, 0x4800},
    {102, 0x4D00},
    {103, 0x5000},
    {104, 0x4900},
    {105, 0x5100},
    {106, 0x4700},
    {107, 0x4F00},
    {108, key_code::kInsert},
    {112, key_code::kLeftShift},
    {113, key_code::kRightShift},
    {114, key_code::kLeftCtrl},
    {115, key_code::kRightCtrl},
    {116, key_code::kLeftAlt},
    {117, key_code::kRightAlt},
};

}  // namespace

uint32_t special_key_code(int key) {
  for (const SpecialKey& special : kSpecialKeys) {
    if (special.glut_key == key) return special.code;
  }
  return 0;
}

void on_keyboard(Keyboard& keyboard, unsigned char character, int modifiers) {
  keyboard.key_down(character_key(character, modifiers));
}

void on_keyboard_up(Keyboard& keyboard, unsigned char character, int modifiers) {
  keyboard.key_up(character_key(character, modifiers));
}

void on_special(Keyboard& keyboard, int key) {
  if (const uint32_t code = special_key_code(key)) keyboard.key_down(code);
}

void on_special_up(Keyboard& keyboard, int key) {
  if (const uint32_t code = special_key_code(key)) keyboard.key_up(code);
}

int32_t window_event_hook(Keyboard& keyboard, RequestWords& words, int32_t kind, int32_t code,
                          int32_t value) {
  if (kind == kWindowEventClose) {
    words.exit_request.fetch_or(1);  // the window stays until the process ends
    return 0;
  }
  if (kind != kWindowEventKey) return -1;
  const auto key = static_cast<uint32_t>(code);
  if (key != key_code::kPause && key != key_code::kBreak) return -1;
  if (value > 0) {
    keyboard.key_down(key);
  } else {
    keyboard.key_up(key);
  }
  return 0;
}

}  // namespace stl2wrl
