#pragma once
// The keyboard state: the held-key list, the KeyBuffer writer side, pause and
// break, the Alt+Enter full-screen cycle, the scan-code history and the BIOS
// flag bytes. Key operations arrive from the window thread (callbacks) and the
// display thread (lock polling); one mutex serialises all of them.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/console/key_buffer.h"
#include "runtime/console/key_table.h"
#include "runtime/console/presentation_requests.h"
#include "runtime/console/console_words.h"
#include "runtime/values/low_memory.h"

namespace stl2wrl {

// The real keyboard's lock toggles, as the window system reports them.
struct LockStates {
  bool scroll_lock = false;
  bool caps_lock = false;
  bool num_lock = false;
};

class Keyboard {
 public:
  static constexpr std::size_t kShiftFlags = 0x417;     // modifiers and lock states
  static constexpr std::size_t kExtraFlags = 0x418;     // left-hand keys, SysRq, Pause, ...
  static constexpr std::size_t kRightKeyFlags = 0x496;  // right Ctrl and Alt
  static constexpr int kHistorySize = 256;

  // Empties the KeyBuffer (both positions to the first slot).
  Keyboard(LowMemoryImage& low_memory, RequestWords& words, PresentationRequests& presentation);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // A key went down or a lock state turned on: types, pauses, breaks or cycles.
  void key_down(uint32_t key);
  // A key went up or a lock state turned off; never types anything.
  void key_up(uint32_t key);
  int32_t is_key_held(uint32_t key);  // 1 or 0
  // Change the held-key list and nothing else.
  void hold_key(uint32_t key);
  void unhold_key(uint32_t key);
  void refresh_keyboard_flags();
  // Stores one entry unless the ring is full; false when the key was dropped.
  bool key_buffer_put(uint8_t character, uint8_t scan);
  void reset_key_buffer();

  // Brings the lock states into line with the real keyboard's toggles.
  void poll_lock_keys(bool scroll_lock_on, bool caps_lock_on, bool num_lock_on);

  // The scan-code history, oldest first (kept for services this system lacks).
  std::vector<uint8_t> scan_code_history();

 private:
  struct HeldKey {
    uint32_t code;
    uint32_t companion;  // carried along; nothing reads it
  };

  void down(uint32_t key);
  void up(uint32_t key);
  bool held(uint32_t key) const;
  bool any_held(uint32_t left, uint32_t right) const { return held(left) || held(right); }
  void hold(uint32_t key);
  void unhold(uint32_t key);
  void refresh_flags();
  void add_history(uint8_t scan);
  KeyColumn column() const;
  void type_character(uint8_t character);
  void type_extended(uint32_t key, bool insert_was_held);
  void note_modifier(uint32_t key, bool scroll_key_was_held);
  void flip(uint32_t state);
  void type_result(const KeyRow& row, uint16_t result);
  void cycle_fullscreen();

  std::mutex mutex_;
  LowMemoryImage& low_memory_;
  RequestWords& words_;
  PresentationRequests& presentation_;
  KeyBuffer buffer_;
  HeldKey* held_ = nullptr;  // grows one entry at a time, never shrinks
  int32_t held_count_ = 0;
  int32_t held_capacity_ = 0;
  std::array<uint8_t, kHistorySize> history_{};
  int32_t history_count_ = 0;
};

}  // namespace stl2wrl
