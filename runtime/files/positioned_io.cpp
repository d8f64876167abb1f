#include "runtime/files/positioned_io.h"

#include <cstddef>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"
#include "runtime/values/allocation.h"

namespace stl2wrl {

PositionedTransfers::~PositionedTransfers() {
  rt_free(scratch_);
}

// Why transfer_slot refused: raises the error and answers -1.
[[gnu::cold]] int32_t PositionedTransfers::refuse_transfer(int32_t number, bool writing) {
  // Negative numbers are network connections; none exist in this build.
  if (number < 0 || table_.lookup_number(number) != 1) {
    errors_.raise_error(kBadFileNumber);
    return -1;
  }
  const int32_t index = table_.slot_of(number);
  const FileSlot& slot = table_.at(index);
  if (slot.mode != kModeRandom && slot.mode != kModeBinary) {
    errors_.raise_error(kBadFileMode);
    return -1;
  }
  if (writing ? !slot.writable : !slot.readable) {
    errors_.raise_error(kPathFileAccessError);
    return -1;
  }
  return index;
}

// The 0-based offset of a 1-based position (a byte, or a record in random
// mode); -1 when no position is given. False after raising the error.
bool PositionedTransfers::transfer_offset(const FileSlot& slot, int64_t position,
                                          bool position_given, int64_t& offset) {
  offset = -1;
  if (!position_given) return true;
  if (position < 1) {
    errors_.raise_error(kBadRecordNumber);
    return false;
  }
  offset = position - 1;
  if (slot.mode == kModeRandom && __builtin_mul_overflow(offset, slot.record_length, &offset)) {
    errors_.raise_error(kBadRecordNumber);  // no file has such a record
    return false;
  }
  return true;
}

// Random mode: on to the start of the next record after a transfer of
// `length` bytes that began at `offset` (-1: where the position was).
// False after raising the error.
bool PositionedTransfers::next_record(int32_t index, int64_t offset, int64_t length) {
  const FileSlot& slot = table_.at(index);
  int64_t target = 0;
  const bool overflow =
      offset != -1 ? __builtin_add_overflow(offset, slot.record_length, &target)
                   : __builtin_add_overflow(slot.position, slot.record_length - length, &target);
  if (!overflow && raw_.raw_seek(index, target) == raw::kOk) return true;
  errors_.raise_error(kBadFileMode);
  return false;
}

void PositionedTransfers::read_bytes(int32_t index, int64_t position, char* bytes, int64_t length,
                                     bool position_given) {
  const FileSlot& slot = table_.at(index);
  const bool random = slot.mode == kModeRandom;
  if (random && length > slot.record_length) return errors_.raise_error(kBadRecordLength);
  int64_t offset = -1;
  if (!transfer_offset(slot, position, position_given, offset)) return;
  const int32_t result = raw_.raw_read(index, offset, bytes, length);
  if (result == raw::kShortRead) return;  // zeros after the end; the at-end flag tells
  if (result != raw::kOk) return errors_.raise_error(transfer_error(result));
  if (random && length < slot.record_length) next_record(index, offset, length);
}

void PositionedTransfers::write_bytes(int32_t index, int64_t position, const char* bytes,
                                      int64_t length, bool position_given) {
  const FileSlot& slot = table_.at(index);
  const bool random = slot.mode == kModeRandom;
  if (random && length > slot.record_length) return errors_.raise_error(kBadRecordLength);
  int64_t offset = -1;
  if (!transfer_offset(slot, position, position_given, offset)) return;
  const int32_t result = raw_.raw_write(index, offset, bytes, length);
  if (result != raw::kOk) return errors_.raise_error(transfer_error(result));
  if (random && length < slot.record_length) next_record(index, offset, length);
}

void PositionedTransfers::read_at(int32_t number, int64_t position, ByteElement* element,
                                  bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, false);
  if (index < 0) return;
  read_bytes(index, position, element->address, element->length, position_given);
}

void PositionedTransfers::file_write_at(int32_t number, int64_t position, ByteElement* element,
                                        bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, true);
  if (index < 0) return;
  write_bytes(index, position, element->address, element->length, position_given);
}

// Room for `bytes` bytes of record work; nullptr without memory.
char* PositionedTransfers::scratch(int64_t bytes) {
  if (bytes <= scratch_size_) return scratch_;
  auto* grown = static_cast<char*>(rt_realloc(scratch_, std::size_t(bytes)));
  if (grown == nullptr) return nullptr;
  scratch_ = grown;
  scratch_size_ = bytes;
  return scratch_;
}

}  // namespace stl2wrl
