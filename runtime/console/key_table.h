#pragma once
// The key codes shared by every key source, and the translation table that
// turns a key and the held modifiers into a KeyBuffer entry.

#include <cstdint>

namespace stl2wrl {

// Codes 1-255 are characters as the window delivers them; 0x0100-0xFFFF are
// extended keys (extended code x 256); the codes below stand for keys and
// states that never reach the KeyBuffer themselves.
namespace key_code {
constexpr uint32_t kInsert = 0x5200;
constexpr uint32_t kDelete = 0x5300;
constexpr uint32_t kPause = 100019;
constexpr uint32_t kNumLockState = 100300;
constexpr uint32_t kCapsLockState = 100301;
constexpr uint32_t kScrollLockKey = 100302;
constexpr uint32_t kRightShift = 100303;
constexpr uint32_t kLeftShift = 100304;
constexpr uint32_t kRightCtrl = 100305;
constexpr uint32_t kLeftCtrl = 100306;
constexpr uint32_t kRightAlt = 100307;
constexpr uint32_t kLeftAlt = 100308;
constexpr uint32_t kSysRq = 100317;
constexpr uint32_t kBreak = 100318;
constexpr uint32_t kScrollLockState = 200011;
constexpr uint32_t kInsertState = 200012;
constexpr uint32_t kZero = 200013;  // key code 0 inside the key operations
}  // namespace key_code

// One row: the key's scan code and what it types in each column. A result
// above 0xFF is an extended key stored as (0, result / 256); any other
// non-zero result is a character stored with the row's scan code; 0 types
// nothing.
struct KeyRow {
  uint8_t scan = 0;
  uint16_t normal = 0;
  uint16_t shift = 0;
  uint16_t ctrl = 0;
  uint16_t alt = 0;
};

enum class KeyColumn { normal, shift, ctrl, alt };

constexpr int kKeyTableRows = 512;  // 256 characters, then 256 extended codes

// Row 0-255 by character code, 256 + extended code for extended keys.
const KeyRow& key_table_row(int index);
uint16_t key_result(const KeyRow& row, KeyColumn column);

// The scan code the keyboard history gives a modifier or lock code, 0 if none.
uint8_t modifier_scan_code(uint32_t key);

}  // namespace stl2wrl
