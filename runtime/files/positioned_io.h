#pragma once
// Positioned transfers of binary and random files: a variable's bytes, or a
// string's, read from or written to a 1-based byte or record position.

#include <cstdint>

#include "runtime/files/byte_element.h"
#include "runtime/files/file_table.h"
#include "runtime/files/open_codes.h"
#include "runtime/files/raw_files.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class StringStore;

class PositionedTransfers {
 public:
  PositionedTransfers(ErrorSink& errors, StringStore& strings, FileTable& table, RawFiles& raw)
      : errors_(errors), error_pending_(errors), strings_(strings), table_(table), raw_(raw) {}
  ~PositionedTransfers();
  PositionedTransfers(const PositionedTransfers&) = delete;
  PositionedTransfers& operator=(const PositionedTransfers&) = delete;

  // Statements: each does nothing while an error is pending and raises an
  // error number when it fails. Without a position they continue where the
  // last transfer of that file stopped.
  void file_read_at(int32_t number, int64_t position, ByteElement* element, bool position_given) {
    if (position_given && read_from_window(number, position, *element)) return;
    read_at(number, position, element, position_given);
  }
  void file_write_at(int32_t number, int64_t position, ByteElement* element, bool position_given);
  // Binary: exactly the string's current bytes. Random: one record holding
  // a length prefix and the string.
  void file_read_string_at(int32_t number, int64_t position, RtString* text, bool position_given);
  void file_write_string_at(int32_t number, int64_t position, const RtString* text,
                            bool position_given);

 private:
  // A binary read at a position that the read-ahead window holds cannot
  // fail, and is the commonest transfer: done inline, or false.
  bool read_from_window(int32_t number, int64_t position, const ByteElement& element) {
    if (error_pending_() || position < 1) return false;
    const int32_t index = table_.slot_of(number);
    if (index < 0) return false;
    FileSlot& slot = table_.at(index);
    return slot.mode == kModeBinary && slot.readable &&
           raw_.read_in_window(slot, position - 1, element.address, element.length);
  }
  void read_at(int32_t number, int64_t position, ByteElement* element, bool position_given);
  // Every transfer asks, so the usual answer is inline.
  int32_t transfer_slot(int32_t number, bool writing) {
    const int32_t index = number >= 0 ? table_.slot_of(number) : -1;
    if (index >= 0) {
      const FileSlot& slot = table_.at(index);
      const bool positioned = slot.mode == kModeRandom || slot.mode == kModeBinary;
      if (positioned && (writing ? slot.writable : slot.readable)) return index;
    }
    return refuse_transfer(number, writing);
  }
  int32_t refuse_transfer(int32_t number, bool writing);
  bool transfer_offset(const FileSlot& slot, int64_t position, bool position_given,
                       int64_t& offset);
  bool next_record(int32_t index, int64_t offset, int64_t length);
  void read_bytes(int32_t index, int64_t position, char* bytes, int64_t length,
                  bool position_given);
  void write_bytes(int32_t index, int64_t position, const char* bytes, int64_t length,
                   bool position_given);
  void read_string_record(int32_t index, int64_t position, RtString* text, bool position_given);
  char* scratch(int64_t bytes);

  ErrorSink& errors_;
  PendingCheck error_pending_;
  StringStore& strings_;
  FileTable& table_;
  RawFiles& raw_;
  char* scratch_ = nullptr;  // random-mode string records
  int64_t scratch_size_ = 0;
};

}  // namespace stl2wrl
