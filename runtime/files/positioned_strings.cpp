/*
 * Carries strings to and from positioned files. In binary mode the string's own bytes move
 * directly, as many as it currently holds. In random mode a write builds prefix and bytes in the
 * shared scratch buffer and sends them as one transfer; a read fetches a whole record into that
 * buffer, decodes the prefix and only then assigns the string. Both statements check for a pending
 * error and a usable slot before touching the file.
 */
#include "runtime/files/positioned_io.h"

#include <cstring>
#include <limits>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"
#include "runtime/values/string_store.h"

namespace stl2wrl {
namespace {

// Random-mode records start with the string's length, little-endian: two
// bytes up to 32767, else eight: 0x8000 + length mod 32768, then length div
// 32768 in six bytes.
constexpr int64_t kShortPrefix = 2;
constexpr int64_t kLongPrefix = 8;
constexpr int64_t kLongestShort = 32'767;
constexpr uint16_t kLongFlag = 0x8000;

int64_t prefix_size(int64_t length) {
  return length <= kLongestShort ? kShortPrefix : kLongPrefix;
}

void encode_prefix(int64_t length, unsigned char* out) {
  if (length <= kLongestShort) {
    out[0] = uint8_t(length);
    out[1] = uint8_t(length >> 8);
    return;
  }
  // Length 40000 leaves 7232 here, so low is 0x9C40, stored as 40 9C, and high is 1. The flag bit
  // tells decode_prefix that six more bytes follow.
  const uint16_t low = uint16_t(kLongFlag + length % 32'768);
  out[0] = uint8_t(low);
  out[1] = uint8_t(low >> 8);
  uint64_t high = uint64_t(length / 32'768);
  for (int i = 2; i < 8; ++i, high >>= 8) out[i] = uint8_t(high);
}

// The length a record claims and the size of its prefix; the record holds
// `record_length` bytes. A long prefix that does not fit claims more than any
// record of that length can hold.
int64_t decode_prefix(const unsigned char* record, int64_t record_length, int64_t& prefix) {
  const uint16_t low = uint16_t(record[0] | record[1] << 8);
  if ((low & kLongFlag) == 0) {
    prefix = kShortPrefix;
    return low;
  }
  prefix = kLongPrefix;
  // Bytes 2 to 7 would lie outside the record, so the answer is a length that the caller's limit
  // check refuses.
  if (record_length < kLongPrefix) return std::numeric_limits<int64_t>::max();
  uint64_t high = 0;
  for (int i = 7; i >= 2; --i) high = high << 8 | record[i];
  return int64_t(low - kLongFlag) + int64_t(high) * 32'768;
}

}  // namespace

void PositionedTransfers::file_read_string_at(int32_t number, int64_t position, RtString* text,
                                              bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, false);
  if (index < 0) return;
  if (table_.at(index).mode == kModeRandom) {
    return read_string_record(index, position, text, position_given);
  }
  read_bytes(index, position, text->text, text->length, position_given);  // length kept
}

// Reads a whole record and gives the string the bytes its prefix claims.
void PositionedTransfers::read_string_record(int32_t index, int64_t position, RtString* text,
                                             bool position_given) {
  const FileSlot& slot = table_.at(index);
  const int64_t record_length = slot.record_length;
  // decode_prefix looks at two bytes unconditionally, so a shorter record must stop here.
  if (record_length < kShortPrefix) return errors_.raise_error(kBadRecordLength);
  int64_t offset = -1;
  if (!transfer_offset(slot, position, position_given, offset)) return;
  char* record = scratch(record_length);
  if (record == nullptr) return errors_.raise_error(kOutOfMemory);
  // Taken before the read, which moves slot.position.
  const int64_t start = offset == -1 ? slot.position : offset;
  const int32_t result = raw_.raw_read(index, offset, record, record_length);
  if (result != raw::kOk && result != raw::kShortRead) {
    return errors_.raise_error(transfer_error(result));
  }
  const int64_t delivered = raw_.last_read_count();
  // A short read stops inside the record: with 50 of 128 bytes delivered, the position still has
  // 78 to go to the next one.
  if (result == raw::kShortRead && !next_record(index, offset, delivered)) return;
  if (delivered == 0) {
    strings_.assign_string(text, strings_.literal_string(record, 0));
    return;
  }
  int64_t prefix = 0;
  const int64_t length =
      decode_prefix(reinterpret_cast<unsigned char*>(record), record_length, prefix);
  // Subtracting the prefix avoids the overflow that adding it to the largest int64_t would cause.
  // In a 128-byte record a short prefix may claim at most 126 bytes.
  if (length > record_length - prefix || length > std::numeric_limits<int32_t>::max()) {
    // Back to the record's start, so that a refused record is not skipped.
    raw_.raw_seek(index, start);
    return errors_.raise_error(kBadRecordLength);
  }
  strings_.assign_string(text, strings_.literal_string(record + prefix, int32_t(length)));
}

void PositionedTransfers::file_write_string_at(int32_t number, int64_t position,
                                               const RtString* text, bool position_given) {
  if (errors_.error_pending()) return;
  const int32_t index = transfer_slot(number, true);
  if (index < 0) return;
  if (table_.at(index).mode != kModeRandom) {
    return write_bytes(index, position, text->text, text->length, position_given);
  }
  const int64_t prefix = prefix_size(text->length);
  if (prefix + text->length > table_.at(index).record_length) {
    return errors_.raise_error(kBadRecordLength);  // before making room for it
  }
  char* record = scratch(prefix + text->length);
  if (record == nullptr) return errors_.raise_error(kOutOfMemory);
  encode_prefix(text->length, reinterpret_cast<unsigned char*>(record));
  // memcpy must not be given a null pointer, even for zero bytes.
  if (text->length > 0) std::memcpy(record + prefix, text->text, std::size_t(text->length));
  // Only prefix and text are written; write_bytes then moves past the unused rest of the record.
  write_bytes(index, position, record, prefix + text->length, position_given);
}

}  // namespace stl2wrl
