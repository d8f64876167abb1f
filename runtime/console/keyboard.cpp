/*
 * Turns key presses and releases into KeyBuffer entries, request words for pause, break and full
 * screen, a scan-code history and three flag bytes in low memory. The public operations take the
 * mutex and hand over to private ones, which expect it to be held; a private method must not call
 * a public one, since std::mutex cannot be locked twice by one thread. A press is recorded as held
 * first, then tested for break, pause, end of pause and Alt+Enter, and only what remains is typed.
 * The result typed depends on the held list, so a modifier has to go down before the key it
 * modifies.
 */
#include "runtime/console/keyboard.h"

#include <algorithm>
#include <utility>

#include "runtime/values/allocation.h"

namespace stl2wrl {
namespace {

constexpr uint32_t kEnter = 13;
constexpr uint32_t kLastCharacter = 0xFF;
constexpr uint32_t kLastExtended = 0xFFFF;
constexpr uint8_t kBreakCodeBit = 0x80;  // a key's break code is its scan code + 0x80

constexpr uint8_t kPauseBit = 1;        // suspend_flag bit 0
constexpr uint32_t kExitByBreak = 2;    // exit_request bit 1
constexpr int32_t kFullScreenKept = 2;  // the last mode of the cycle

}  // namespace

// All three arguments are kept by reference and must outlive the Keyboard; buffer_ works on the
// same low-memory bytes that refresh_flags writes to.
Keyboard::Keyboard(LowMemoryImage& low_memory, RequestWords& words,
                   PresentationRequests& presentation)
    : low_memory_(low_memory), words_(words), presentation_(presentation), buffer_(low_memory) {
  buffer_.reset();
}

Keyboard::~Keyboard() {
  rt_free(held_);
}

void Keyboard::key_down(uint32_t key) {
  std::lock_guard lock(mutex_);
  down(key);
}

void Keyboard::key_up(uint32_t key) {
  std::lock_guard lock(mutex_);
  up(key);
}

int32_t Keyboard::is_key_held(uint32_t key) {
  std::lock_guard lock(mutex_);
  return held(key) ? 1 : 0;
}

void Keyboard::hold_key(uint32_t key) {
  std::lock_guard lock(mutex_);
  // The flag bytes do not follow until something calls refresh_flags, which is why seeding ends
  // with refresh_keyboard_flags.
  hold(key);
}

void Keyboard::unhold_key(uint32_t key) {
  std::lock_guard lock(mutex_);
  unhold(key);
}

void Keyboard::refresh_keyboard_flags() {
  std::lock_guard lock(mutex_);
  refresh_flags();
}

bool Keyboard::key_buffer_put(uint8_t character, uint8_t scan) {
  std::lock_guard lock(mutex_);
  return buffer_.put(character, scan);
}

void Keyboard::reset_key_buffer() {
  std::lock_guard lock(mutex_);
  buffer_.reset();
}

// Returns a copy made under the lock, so the caller can read it while keys keep arriving.
std::vector<uint8_t> Keyboard::scan_code_history() {
  std::lock_guard lock(mutex_);
  return {history_.begin(), history_.begin() + history_count_};
}

void Keyboard::poll_lock_keys(bool scroll_lock_on, bool caps_lock_on, bool num_lock_on) {
  std::lock_guard lock(mutex_);
  // This goes around down, so turning Scroll Lock on does not end a pause.
  if (scroll_lock_on != held(key_code::kScrollLockState)) {
    if (scroll_lock_on) {
      hold(key_code::kScrollLockState);
    } else {
      unhold(key_code::kScrollLockState);
    }
    refresh_flags();
  }
  // Caps and Num Lock go through key_down and key_up: turning one on may pause
  // (Num Lock with Ctrl) or end a pause.
  for (auto [on, state] : {std::pair{caps_lock_on, key_code::kCapsLockState},
                           std::pair{num_lock_on, key_code::kNumLockState}}) {
    if (on == held(state)) continue;
    if (on) {
      down(state);
    } else {
      up(state);
    }
    // down may return before it reaches its own refresh, for example when Caps Lock ends a pause,
    // so the flag bytes are rebuilt here.
    refresh_flags();
  }
}

void Keyboard::down(uint32_t key) {
  // up makes the same swap, so the press and release of key 0 meet at one entry in the held list.
  if (key == 0) key = key_code::kZero;
  // Both must be read before hold adds the key; afterwards a first press would look the same as a
  // repeat.
  const bool insert_was_held = key == key_code::kInsert && held(key);
  const bool scroll_key_was_held = key == key_code::kScrollLockKey && held(key);
  hold(key);
  const bool ctrl = any_held(key_code::kLeftCtrl, key_code::kRightCtrl);
  // Tested before the pause bit, so a break also works while the program is paused.
  if (key == key_code::kBreak || (key == key_code::kScrollLockKey && ctrl)) {
    if (words_.exit_trapped.load() != 0) {
      words_.exit_request.fetch_or(kExitByBreak);
    } else {
      words_.end_requested.store(1);
    }
    return;
  }
  // Tested before the code that ends a pause, so a second Pause press leaves the program paused.
  if (key == key_code::kPause || (key == key_code::kNumLockState && ctrl)) {
    words_.suspend_flag.fetch_or(kPauseBit);
    words_.event_flag.store(1);  // after the flag, so the check sees it
    return;
  }
  // Modifiers end a pause as well. The key is already in the held list, so a Shift that ended the
  // pause still shifts the next key.
  if ((words_.suspend_flag.load() & kPauseBit) != 0) {
    words_.suspend_flag.fetch_and(static_cast<uint8_t>(~kPauseBit));
    return;  // the key that ends a pause is not typed
  }
  if (key == kEnter && any_held(key_code::kLeftAlt, key_code::kRightAlt)) {
    cycle_fullscreen();
    return;
  }
  // Back to 0, it counts as a character; row 0 is absent, so type_character stores the entry (0,
  // 0).
  if (key == key_code::kZero) key = 0;
  if (key <= kLastCharacter) {
    type_character(static_cast<uint8_t>(key));
  } else if (key <= kLastExtended) {
    type_extended(key, insert_was_held);
  } else {
    note_modifier(key, scroll_key_was_held);
  }
}

void Keyboard::type_character(uint8_t character) {
  const KeyRow& row = key_table_row(character);
  if (row.scan == 0) {
    buffer_.put(character, 0);  // no row: the character as delivered
    return;
  }
  // Recorded even when nothing is typed: Ctrl+1 has result 0 but still leaves 0x02 in the history.
  add_history(row.scan);
  type_result(row, key_result(row, column()));
}

void Keyboard::type_extended(uint32_t key, bool insert_was_held) {
  // Left arrives as 0x4B00, which gives code 0x4B and row 256 + 75 = 331.
  const auto code = static_cast<uint8_t>(key >> 8);
  const KeyRow& row = key_table_row(256 + code);
  if (row.normal == 0) {
    buffer_.put(0, code);  // no row: the extended code as it came
    return;
  }
  add_history(row.scan);
  // The Insert state flips once per press: a repeat finds the key already held, and a held
  // modifier leaves the state alone.
  if (key == key_code::kInsert && !insert_was_held && column() == KeyColumn::normal) {
    flip(key_code::kInsertState);
    refresh_flags();
  }
  type_result(row, key_result(row, column()));
}

// Modifiers and lock states type nothing; they feed the history and flags.
void Keyboard::note_modifier(uint32_t key, bool scroll_key_was_held) {
  if (key == key_code::kScrollLockKey && !scroll_key_was_held) {
    flip(key_code::kScrollLockState);  // with Ctrl held it was a break instead
  }
  if (const uint8_t scan = modifier_scan_code(key)) add_history(scan);
  // Needed even without a scan code: SysRq has none, yet it owns a bit in kExtraFlags.
  refresh_flags();
}

void Keyboard::flip(uint32_t state) {
  if (held(state)) {
    unhold(state);
  } else {
    hold(state);
  }
}

void Keyboard::up(uint32_t key) {
  if (key == 0) key = key_code::kZero;
  // Removed first, so the flag refreshes below already see the key as up.
  unhold(key);
  if (key <= kLastCharacter) {
    const KeyRow& row = key_table_row(static_cast<int>(key));
    // Releasing A, scan code 0x1E, records 0x9E.
    if (row.scan != 0) add_history(static_cast<uint8_t>(row.scan + kBreakCodeBit));
  } else if (key <= kLastExtended) {
    const KeyRow& row = key_table_row(256 + static_cast<int>(key >> 8));
    if (row.normal != 0) add_history(static_cast<uint8_t>(row.scan + kBreakCodeBit));
    // Insert is the only extended key with a flag bit of its own.
    if (key == key_code::kInsert) refresh_flags();
  } else if (const uint8_t scan = modifier_scan_code(key)) {
    add_history(static_cast<uint8_t>(scan + kBreakCodeBit));
    refresh_flags();
  }
}

bool Keyboard::held(uint32_t key) const {
  // Before the first key is held the range is empty and the answer is false.
  return std::any_of(held_, held_ + held_count_,
                     [key](const HeldKey& entry) { return entry.code == key; });
}

void Keyboard::hold(uint32_t key) {
  // A code is listed at most once, so repeats do not grow the list and a single unhold removes the
  // key.
  if (held(key)) return;
  if (held_count_ == held_capacity_) {
    // The result goes into grown first, so a null leaves held_ and its counts as they were.
    void* grown = rt_realloc(held_, sizeof(HeldKey) * (held_capacity_ + 1));
    if (grown == nullptr) return;  // no memory: the key simply is not held
    held_ = static_cast<HeldKey*>(grown);
    ++held_capacity_;
  }
  held_[held_count_++] = HeldKey{key, 0};
}

void Keyboard::unhold(uint32_t key) {
  for (int32_t i = 0; i < held_count_; ++i) {
    if (held_[i].code == key) {
      // The last entry fills the gap: removing the first of three leaves the third, then the
      // second.
      held_[i] = held_[--held_count_];  // order does not matter
      return;
    }
  }
}

KeyColumn Keyboard::column() const {
  // Alt over Ctrl over Shift.
  if (any_held(key_code::kLeftAlt, key_code::kRightAlt)) return KeyColumn::alt;
  if (any_held(key_code::kLeftCtrl, key_code::kRightCtrl)) return KeyColumn::ctrl;
  if (any_held(key_code::kLeftShift, key_code::kRightShift)) return KeyColumn::shift;
  return KeyColumn::normal;
}

void Keyboard::type_result(const KeyRow& row, uint16_t result) {
  if (result == 0) return;  // the combination types nothing
  // Ctrl+Home gives 0x7700 and is stored as (0, 0x77); Ctrl+6 gives 30 and is stored with its scan
  // code as (30, 0x07).
  if (result > kLastCharacter) {
    buffer_.put(0, static_cast<uint8_t>(result >> 8));
  } else {
    buffer_.put(static_cast<uint8_t>(result), row.scan);
  }
}

// From mode 0 with smooth 0, presses lead to 1/0, 1/1, 2/0, 2/1 and 0/1, then to 1/0 again. In
// mode 0 the value of smooth does not matter, as either one takes the last branch.
void Keyboard::cycle_fullscreen() {
  const int32_t mode = presentation_.fullscreen_mode.load();
  const int32_t request = presentation_.fullscreen_request.load();
  // A pending request counts as the current place in the cycle, so quick presses each move one
  // step on.
  int32_t next = request != PresentationRequests::kNoRequest ? request : mode;
  int32_t smooth = presentation_.fullscreen_smooth.load();
  if (next == kFullScreenKept && smooth == 1) {
    next = 0;
  } else if (smooth == 0 && next != 0) {
    smooth = 1;
  } else {
    ++next;
    smooth = 0;
  }
  presentation_.fullscreen_smooth.store(smooth);
  // Back at the mode in force, a request not yet carried out is withdrawn:
  // otherwise quick presses would leave the window in a mode the cycle has left.
  presentation_.fullscreen_request.store(next != mode ? next : PresentationRequests::kNoRequest);
  // Also set when only smooth changed, in which case no mode request is left to show it.
  presentation_.redraw_completely.store(1);
}

void Keyboard::add_history(uint8_t scan) {
  // A repeating key is recorded once, while press, release and press of A still leave 0x1E, 0x9E,
  // 0x1E.
  if (history_count_ > 0 && history_[history_count_ - 1] == scan) return;
  if (history_count_ == kHistorySize) {
    std::copy(history_.begin() + 1, history_.end(), history_.begin());  // drop the oldest
    --history_count_;
  }
  history_[history_count_++] = scan;
}

// Rebuilds all three bytes from the held list. With only Left Ctrl and Num Lock held they become
// 0x24, 0x01 and 0x10.
void Keyboard::refresh_flags() {
  auto bit = [this](uint32_t key, int at) { return static_cast<uint8_t>(held(key) ? 1 << at : 0); };
  uint8_t* low = low_memory_.data();
  low[kShiftFlags] =
      bit(key_code::kRightShift, 0) | bit(key_code::kLeftShift, 1) |
      static_cast<uint8_t>(any_held(key_code::kLeftCtrl, key_code::kRightCtrl) << 2) |
      static_cast<uint8_t>(any_held(key_code::kLeftAlt, key_code::kRightAlt) << 3) |
      bit(key_code::kScrollLockState, 4) | bit(key_code::kNumLockState, 5) |
      bit(key_code::kCapsLockState, 6) | bit(key_code::kInsertState, 7);
  low[kExtraFlags] = bit(key_code::kLeftCtrl, 0) | bit(key_code::kLeftAlt, 1) |
                     bit(key_code::kSysRq, 2) | bit(key_code::kPause, 3) |
                     bit(key_code::kScrollLockKey, 4) | bit(key_code::kInsert, 7);
  // Bit 4 is set whatever is held.
  low[kRightKeyFlags] = bit(key_code::kRightCtrl, 0) | bit(key_code::kRightAlt, 1) | 1 << 4;
}

}  // namespace stl2wrl
