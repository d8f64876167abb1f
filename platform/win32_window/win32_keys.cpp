/*
 * Turns the window procedure's keyboard messages into reports and hands these to the console's key
 * callbacks. KeyTranslator sorts a message into a character, a special key, a Pause or Break
 * event, or nothing, while ModifierWatch makes its reports from the difference between two
 * readings of the modifiers. Both kinds of report end in deliver_key, which picks the callback.
 * Between messages only the Pause key's code and the last modifier bits are kept, so messages must
 * come in the order the window got them.
 */
#include "platform/win32_window/win32_keys.h"

#include <windows.h>

#include <optional>

#include "runtime/console/key_callbacks.h"
#include "runtime/console/key_table.h"

namespace stl2wrl {
namespace {

// freeglut's numbers for the special keys this system maps.
constexpr int glut_key_f1 = 1;
constexpr int glut_key_left = 100;
constexpr int glut_key_up = 101;
constexpr int glut_key_right = 102;
constexpr int glut_key_down = 103;
constexpr int glut_key_page_up = 104;
constexpr int glut_key_page_down = 105;
constexpr int glut_key_home = 106;
constexpr int glut_key_end = 107;
constexpr int glut_key_insert = 108;
constexpr int glut_key_shift_l = 112;  // then right Shift, the Ctrls and the Alts
// Indexed by ModifierKey, so the entries must keep that enum's order, which is not freeglut's: bit
// 0, left Ctrl, gives 112 + 2 = 114, and bit 2, left Shift, gives 112.
constexpr std::array<int, modifier_key_count> glut_modifier_keys = {
    glut_key_shift_l + 2, glut_key_shift_l + 3,  // left and right Ctrl
    glut_key_shift_l,     glut_key_shift_l + 1,  // left and right Shift
    glut_key_shift_l + 4, glut_key_shift_l + 5,  // left and right Alt
};

constexpr uint32_t delete_character = 127;  // freeglut's character for the Delete key

// F5 gives 1 + 4 = 5. Delete gets no number here, because translate reports it as a character.
std::optional<int> special_key(uint32_t virtual_key) {
  if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
    return glut_key_f1 + static_cast<int>(virtual_key - VK_F1);
  switch (virtual_key) {
    case VK_LEFT:
      return glut_key_left;
    case VK_UP:
      return glut_key_up;
    case VK_RIGHT:
      return glut_key_right;
    case VK_DOWN:
      return glut_key_down;
    case VK_PRIOR:
      return glut_key_page_up;
    case VK_NEXT:
      return glut_key_page_down;
    case VK_HOME:
      return glut_key_home;
    case VK_END:
      return glut_key_end;
    case VK_INSERT:
      return glut_key_insert;
    default:
      return std::nullopt;
  }
}

bool is_key_down(uint32_t message) {
  return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool is_key_up(uint32_t message) {
  return message == WM_KEYUP || message == WM_SYSKEYUP;
}

bool is_pause_key(uint32_t virtual_key) {
  return virtual_key == VK_PAUSE || virtual_key == VK_CANCEL;  // VK_CANCEL: Ctrl+Break
}

}  // namespace

KeyReport KeyTranslator::translate(const KeyMessage& m) {
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {  // Alt makes system characters
    return {KeyAction::character, static_cast<int32_t>(m.virtual_key & 0xFF)};
  }
  const bool down = is_key_down(m.message);
  if (!down && !is_key_up(m.message)) return {};
  if (is_pause_key(m.virtual_key)) {
    uint32_t code = m.virtual_key == VK_PAUSE ? key_code::kPause : key_code::kBreak;
    if (down) {
      pause_down_code_ = code;
    } else {
      // The code stored at the press wins: a press that came as VK_CANCEL is released as kBreak
      // even when the release says VK_PAUSE. Zero means that no press was seen, and the release's
      // own code stands.
      if (pause_down_code_ != 0) code = pause_down_code_;
      pause_down_code_ = 0;
    }
    return {KeyAction::pause_key, static_cast<int32_t>(code), down ? 1 : -1};
  }
  if (const std::optional<int> special = special_key(m.virtual_key)) {
    return {down ? KeyAction::special : KeyAction::special_up, *special};
  }
  if (m.virtual_key == VK_DELETE) {
    return {down ? KeyAction::character : KeyAction::character_up,
            static_cast<int32_t>(delete_character)};
  }
  if (down) return {};  // its character follows as a character message
  // Without a single character the virtual key stands in, which for a letter is its capital: the A
  // key then reports 65.
  const uint32_t released = m.up_character != 0 ? m.up_character : m.virtual_key;
  return {KeyAction::character_up, static_cast<int32_t>(released & 0xFF)};
}

// From left Ctrl down (000001) to left Shift down (000100) this reports 114 going up, then 112
// going down. An unchanged reading gives an empty list, so key repeat adds nothing.
std::vector<KeyReport> ModifierWatch::changes(uint8_t down) {
  std::vector<KeyReport> reports;
  for (int key = 0; key < modifier_key_count; ++key) {
    const uint8_t bit = static_cast<uint8_t>(1u << key);
    if ((down & bit) == (down_ & bit)) continue;
    const KeyAction action = (down & bit) != 0 ? KeyAction::special : KeyAction::special_up;
    reports.push_back({action, glut_modifier_keys[static_cast<std::size_t>(key)]});
  }
  down_ = down;
  return reports;
}

void deliver_key(const KeyReport& report, int modifiers, Keyboard& keyboard, RequestWords& words) {
  // Only the two character actions use this narrowed value; the others pass report.key whole,
  // since a code such as 100019 does not fit in a byte.
  const auto character = static_cast<unsigned char>(report.key);
  switch (report.action) {
    case KeyAction::none:
      return;
    case KeyAction::character:
      on_keyboard(keyboard, character, modifiers);
      return;
    case KeyAction::character_up:
      on_keyboard_up(keyboard, character, modifiers);
      return;
    case KeyAction::special:
      on_special(keyboard, report.key);
      return;
    case KeyAction::special_up:
      on_special_up(keyboard, report.key);
      return;
    case KeyAction::pause_key:
      window_event_hook(keyboard, words, kWindowEventKey, report.key, report.value);
      return;
  }
}

}  // namespace stl2wrl
