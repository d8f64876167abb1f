#include <cstring>

#include "runtime/files/file_table.h"

namespace stl2wrl {

// Reads `count` bytes at `offset` (-1: the current position) straight into
// `destination`. A read that meets the end of the file fills the rest with
// zeros, sets the at-end flag and answers -10.
int32_t FileTable::raw_read(int32_t index, int64_t offset, char* destination, int64_t count) {
  last_read_count_ = 0;
  FileSlot* slot = open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (!slot->readable) return raw::kRefused;
  if (count < 0) return raw::kNegative;
  if (offset != -1) {
    if (const int32_t moved = raw_seek(index, offset); moved != raw::kOk) return moved;
  }
  if (count == 0) {
    slot->at_end = false;
    return raw::kOk;
  }
  const TransferResult result = slot->handle.read_at(slot->position, destination, uint64_t(count));
  slot->position += int64_t(result.count);
  last_read_count_ = int64_t(result.count);
  if (result.code != raw::kOk) return result.code;
  if (result.count < uint64_t(count)) {
    std::memset(destination + result.count, 0, std::size_t(uint64_t(count) - result.count));
    slot->at_end = true;
    return raw::kShortRead;
  }
  slot->at_end = false;
  return raw::kOk;
}

// Writes `count` bytes at `offset` (-1: the current position); the position
// moves past what was written, even when that is less than asked.
int32_t FileTable::raw_write(int32_t index, int64_t offset, const char* source, int64_t count) {
  FileSlot* slot = open_slot(index);
  if (slot == nullptr) return raw::kNotOpen;
  if (!slot->writable) return raw::kRefused;
  if (count < 0) return raw::kNegative;
  if (offset != -1) {
    if (const int32_t moved = raw_seek(index, offset); moved != raw::kOk) return moved;
  }
  if (count == 0) return raw::kOk;
  const TransferResult result = slot->handle.write_at(slot->position, source, uint64_t(count));
  slot->position += int64_t(result.count);
  return result.code;
}

}  // namespace stl2wrl
