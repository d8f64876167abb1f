#include "runtime/files/file_table.h"

namespace stl2wrl {
namespace {

constexpr int32_t kIllegalFunctionCall = 5;
constexpr int32_t kBadFileNumber = 52;
constexpr int32_t kBadFileMode = 54;
constexpr int32_t kBadRecordLength = 59;
constexpr int32_t kBadRecordNumber = 63;
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int32_t kInvalidHandle = 258;

}  // namespace

ByteElement* make_byte_element(char* address, int32_t length, ByteElement* element) {
  element->address = address;
  element->length = length < 0 ? 0 : length;
  return element;
}

// The slot of an open binary or random file that permits the transfer, or
// -1 after raising the error.
int32_t FileTable::transfer_slot(int32_t number, bool writing) {
  // Negative numbers are network connections; none exist in this build.
  if (number < 0 || lookup_number(number) != 1) {
    errors_.raise_error(kBadFileNumber);
    return -1;
  }
  const int32_t index = map_[number];
  const FileSlot& slot = *slots_[index];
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
bool FileTable::transfer_offset(const FileSlot& slot, int64_t position, bool position_given,
                                int64_t& offset) {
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

void FileTable::raise_transfer_failure(int32_t code) {
  switch (code) {
    case raw::kNotOpen:
      return errors_.raise_error(kInvalidHandle);
    case raw::kRefused:
      return errors_.raise_error(kBadFileMode);
    case raw::kNegative:
      return errors_.raise_error(kIllegalFunctionCall);
    case raw::kDenied:
      return errors_.raise_error(kPermissionDenied);
    default:
      return errors_.raise_error(kPathFileAccessError);
  }
}

// Random mode: on to the start of the next record after a transfer of
// `length` bytes that began at `offset` (-1: where the position was).
// False after raising the error.
bool FileTable::next_record(int32_t index, int64_t offset, int64_t length) {
  const FileSlot& slot = *slots_[index];
  int64_t target = 0;
  const bool overflow =
      offset != -1 ? __builtin_add_overflow(offset, slot.record_length, &target)
                   : __builtin_add_overflow(slot.position, slot.record_length - length, &target);
  if (!overflow && raw_seek(index, target) == raw::kOk) return true;
  errors_.raise_error(kBadFileMode);
  return false;
}

void FileTable::read_bytes(int32_t index, int64_t position, char* bytes, int64_t length,
                           bool position_given) {
  const FileSlot& slot = *slots_[index];
  const bool random = slot.mode == kModeRandom;
  if (random && length > slot.record_length) return errors_.raise_error(kBadRecordLength);
  int64_t offset = -1;
  if (!transfer_offset(slot, position, position_given, offset)) return;
  const int32_t result = raw_read(index, offset, bytes, length);
  if (result == raw::kShortRead) return;  // zeros after the end; the at-end flag tells
  if (result != raw::kOk) return raise_transfer_failure(result);
  if (random && length < slot.record_length) next_record(index, offset, length);
}

void FileTable::write_bytes(int32_t index, int64_t position, const char* bytes, int64_t length,
                            bool position_given) {
  const FileSlot& slot = *slots_[index];
  const bool random = slot.mode == kModeRandom;
  if (random && length > slot.record_length) return errors_.raise_error(kBadRecordLength);
  int64_t offset = -1;
  if (!transfer_offset(slot, position, position_given, offset)) return;
  const int32_t result = raw_write(index, offset, bytes, length);
  if (result != raw::kOk) return raise_transfer_failure(result);
  if (random && length < slot.record_length) next_record(index, offset, length);
}

void FileTable::file_read_at(int32_t number, int64_t position, ByteElement* element,
                             bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, false);
  if (index < 0) return;
  read_bytes(index, position, element->address, element->length, position_given);
}

void FileTable::file_write_at(int32_t number, int64_t position, ByteElement* element,
                              bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, true);
  if (index < 0) return;
  write_bytes(index, position, element->address, element->length, position_given);
}

}  // namespace stl2wrl
