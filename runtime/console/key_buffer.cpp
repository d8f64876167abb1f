/*
 * Passes two-byte entries from a writer to a reader through a ring whose positions and slots are
 * bytes of the LowMemoryImage. put fills the slot at the write position, then publishes it by
 * advancing that byte; take copies the slot at the read position out, then gives it back the same
 * way. Equal positions mean empty, and a write position one slot behind the read position means
 * full.
 */
#include "runtime/console/key_buffer.h"

#include <atomic>

namespace stl2wrl {
namespace {

std::atomic_ref<uint8_t> position(uint8_t* bytes, std::size_t offset) {
  return std::atomic_ref<uint8_t>(bytes[offset]);
}

// Positions step by two and wrap: 58 gives 60, but 60 + 2 is 62, kPastLastSlot, so the result is
// 30.
uint8_t next_slot(uint8_t at) {
  const uint8_t next = static_cast<uint8_t>(at + 2);
  return next == KeyBuffer::kPastLastSlot ? KeyBuffer::kFirstSlot : next;
}

}  // namespace

void KeyBuffer::reset() {
  position(bytes_, kReadPosition).store(kFirstSlot, std::memory_order_release);
  position(bytes_, kWritePosition).store(kFirstSlot, std::memory_order_release);
}

bool KeyBuffer::put(uint8_t character, uint8_t scan) {
  const uint8_t write = position(bytes_, kWritePosition).load(std::memory_order_relaxed);
  const uint8_t next = next_slot(write);
  // Acquire: the reader has finished with a slot before it moved past it.
  if (next == position(bytes_, kReadPosition).load(std::memory_order_acquire)) return false;
  bytes_[kBase + write] = character;
  bytes_[kBase + write + 1] = scan;
  // One release store, after both data bytes: the reader never sees half a key.
  position(bytes_, kWritePosition).store(next, std::memory_order_release);
  return true;
}

bool KeyBuffer::take(KeyEntry& entry) {
  const uint8_t read = position(bytes_, kReadPosition).load(std::memory_order_relaxed);
  if (read == position(bytes_, kWritePosition).load(std::memory_order_acquire)) return false;
  entry.character = bytes_[kBase + read];
  entry.scan = bytes_[kBase + read + 1];
  // Advanced only after both bytes are copied: from here on put may overwrite the slot.
  position(bytes_, kReadPosition).store(next_slot(read), std::memory_order_release);
  return true;
}

bool KeyBuffer::empty() const {
  return position(bytes_, kReadPosition).load(std::memory_order_acquire) ==
         position(bytes_, kWritePosition).load(std::memory_order_acquire);
}

bool KeyBuffer::full() const {
  const uint8_t write = position(bytes_, kWritePosition).load(std::memory_order_acquire);
  return next_slot(write) == position(bytes_, kReadPosition).load(std::memory_order_acquire);
}

}  // namespace stl2wrl
