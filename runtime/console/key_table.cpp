/*
 * Builds a table of 512 rows at compile time, each giving a key's scan code and its result under
 * each modifier, and answers lookups in it. build_key_table fills the lower half by character code
 * and the upper half by 256 plus extended code; a row it does not write stays all zero. A caller
 * fetches a row with key_table_row and picks one column with key_result. Modifier and lock codes
 * lie beyond the table, so modifier_scan_code finds theirs with a switch.
 */
#include "runtime/console/key_table.h"

#include <array>

namespace stl2wrl {
namespace {

using KeyTable = std::array<KeyRow, kKeyTableRows>;

// The code moves to the high byte, which marks the result as an extended key: extended(0x78) is
// 0x7800.
constexpr uint16_t extended(uint8_t code) {
  return static_cast<uint16_t>(code << 8);
}

// Both characters of a key share its scan code and its Ctrl and Alt results.
struct KeyPosition {
  char plain;
  char shifted;
  uint8_t scan;
  // Up to 255 this is a character, such as 30 for Ctrl+6; above that it is an extended key, such
  // as 0x0300 for Ctrl+2.
  uint16_t ctrl;
  uint16_t alt;
};

constexpr KeyPosition kPunctuationKeys[] = {
    {'1', '!', 0x02, 0, extended(0x78)},  {'2', '@', 0x03, extended(0x03), extended(0x79)},
    {'3', '#', 0x04, 0, extended(0x7A)},  {'4', '$', 0x05, 0, extended(0x7B)},
    {'5', '%', 0x06, 0, extended(0x7C)},  {'6', '^', 0x07, 30, extended(0x7D)},
    {'7', '&', 0x08, 0, extended(0x7E)},  {'8', '*', 0x09, 0, extended(0x7F)},
    {'9', '(', 0x0A, 0, extended(0x80)},  {'0', ')', 0x0B, 0, extended(0x81)},
    {'-', '_', 0x0C, 31, extended(0x82)}, {'=', '+', 0x0D, 0, extended(0x83)},
    {'[', '{', 0x1A, 27, extended(0x1A)}, {']', '}', 0x1B, 29, extended(0x1B)},
    {';', ':', 0x27, 0, extended(0x27)},  {'\'', '"', 0x28, 0, extended(0x28)},
    {'`', '~', 0x29, 0, extended(0x29)},  {'\\', '|', 0x2B, 28, extended(0x2B)},
    {',', '<', 0x33, 0, extended(0x33)},  {'.', '>', 0x34, 0, extended(0x34)},
    {'/', '?', 0x35, 0, extended(0x35)},  {' ', ' ', 0x39, 32, 0},
};

// Scan codes of A to Z.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// code selects the row; normal to alt are the extended codes the key yields. Home has code 0x47,
// and with Ctrl it yields 0x77.
struct ExtendedKey {
  uint8_t code;
  uint8_t scan;
  uint8_t normal;
  uint8_t shift;
  uint8_t ctrl;
  uint8_t alt;
};

constexpr ExtendedKey kEditingKeys[] = {
    {0x85, 0x57, 0x85, 0x85, 0x89, 0x8B},  // F11
    {0x86, 0x58, 0x86, 0x86, 0x8A, 0x8C},  // F12
    {0x47, 0x47, 0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x4B, 0x4B, 0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x53, 0x53, 0x93, 0xA3},  // Delete
};

// Normal and shift hold the same character because Shift is already applied on delivery: Shift+1
// arrives as '!' and finds its own row.
constexpr KeyRow character_row(uint8_t character, uint8_t scan, uint16_t ctrl, uint16_t alt) {
  return KeyRow{scan, character, character, ctrl, alt};
}

constexpr void put_extended(KeyTable& table, const ExtendedKey& key) {
  table[256 + key.code] = KeyRow{key.scan, extended(key.normal), extended(key.shift),
                                 extended(key.ctrl), extended(key.alt)};
}

constexpr KeyTable build_key_table() {
  KeyTable table{};  // scan code 0: the row is absent
  for (const KeyPosition& key : kPunctuationKeys) {
    const auto plain = static_cast<uint8_t>(key.plain);
    const auto shifted = static_cast<uint8_t>(key.shifted);
    // For the space bar both characters are equal, so the same row is written twice with the same
    // values.
    table[plain] = character_row(plain, key.scan, key.ctrl, key.alt);
    table[shifted] = character_row(shifted, key.scan, key.ctrl, key.alt);
  }
  for (int i = 0; i < 26; ++i) {
    const uint8_t scan = kLetterScans[i];
    const auto ctrl = static_cast<uint16_t>(i + 1);  // the letter's place in the alphabet
    // For C, i is 2: 'c' and 'C' both give 3 with Ctrl and 0x2E00 with Alt.
    table['a' + i] = character_row(static_cast<uint8_t>('a' + i), scan, ctrl, extended(scan));
    table['A' + i] = character_row(static_cast<uint8_t>('A' + i), scan, ctrl, extended(scan));
  }
  table[8] = KeyRow{0x0E, 8, 8, 127, extended(0x0E)};             // Backspace
  // Tab is the only character row whose Shift result differs from its normal one.
  table[9] = KeyRow{0x0F, 9, extended(0x0F), extended(0x94), 0};  // Tab
  table[13] = KeyRow{0x1C, 13, 13, 10, 0};                        // Enter
  table[27] = KeyRow{0x01, 27, 27, 27, 0};                        // Escape
  for (uint8_t f = 0; f < 10; ++f) {  // F1 to F10: each column advances by one per key
    // F3 has f = 2: code and scan 0x3D, then 0x56 with Shift, 0x60 with Ctrl and 0x6A with Alt.
    const auto code = static_cast<uint8_t>(0x3B + f);
    put_extended(table,
                 ExtendedKey{code, code, code, static_cast<uint8_t>(0x54 + f),
                             static_cast<uint8_t>(0x5E + f), static_cast<uint8_t>(0x68 + f)});
  }
  for (const ExtendedKey& key : kEditingKeys) put_extended(table, key);
  return table;
}

constexpr KeyTable kKeyTable = build_key_table();

}  // namespace

// index must lie in 0 to 511. Keyboard keeps to this by passing one byte, or 256 plus one byte.
const KeyRow& key_table_row(int index) {
  return kKeyTable[index];
}

uint16_t key_result(const KeyRow& row, KeyColumn column) {
  switch (column) {
    case KeyColumn::shift:
      return row.shift;
    case KeyColumn::ctrl:
      return row.ctrl;
    case KeyColumn::alt:
      return row.alt;
    case KeyColumn::normal:
      break;
  }
  return row.normal;
}

uint8_t modifier_scan_code(uint32_t key) {
  switch (key) {
    case key_code::kLeftShift:
      return 0x2A;
    case key_code::kRightShift:
      return 0x36;
    // Left and right Ctrl share a scan code, as the Alt keys do, so the history cannot tell the
    // sides apart; the Shift keys have one each.
    case key_code::kLeftCtrl:
    case key_code::kRightCtrl:
      return 0x1D;
    case key_code::kLeftAlt:
    case key_code::kRightAlt:
      return 0x38;
    case key_code::kNumLockState:
      return 0x45;
    case key_code::kCapsLockState:
      return 0x3A;
    case key_code::kScrollLockKey:
      return 0x46;
    // Pause, Break and SysRq end here too; callers take 0 to mean that nothing goes into the
    // history.
    default:
      return 0;
  }
}

}  // namespace stl2wrl
