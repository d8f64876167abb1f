#pragma once
// The KeyBuffer: a ring of 16 two-byte slots (character, scan code) in the
// LowMemoryImage, laid out as a PC BIOS keeps its keyboard buffer. One writer
// (the key operations, serialised by the keyboard) and one reader (take_key)
// share it without a lock: each moves only its own position byte.

#include <cstdint>

#include "runtime/values/low_memory.h"

namespace stl2wrl {

struct KeyEntry {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const KeyEntry&) const = default;
};

class KeyBuffer {
 public:
  static constexpr std::size_t kBase = 0x400;  // positions count from here
  static constexpr std::size_t kReadPosition = 0x41A;
  static constexpr std::size_t kWritePosition = 0x41C;
  static constexpr uint8_t kFirstSlot = 30;     // 0x41E - 0x400
  static constexpr uint8_t kPastLastSlot = 62;  // 16 slots of 2 bytes
  static constexpr int kCapacity = 15;          // one slot stays free to tell full from empty

  explicit KeyBuffer(LowMemoryImage& low_memory) : bytes_(low_memory.data()) {}

  // Both positions to the first slot (start-up).
  void reset();
  // Writer side: stores one entry unless the ring is full; false when dropped.
  bool put(uint8_t character, uint8_t scan);
  // Reader side: takes the oldest entry; false when the ring is empty.
  bool take(KeyEntry& entry);
  bool empty() const;
  // Writer side: a put now would drop the key.
  bool full() const;

 private:
  uint8_t* bytes_;
};

}  // namespace stl2wrl
