#pragma once
// Numbered files: the statements the program calls, over the pieces that
// carry them out. The FileTable binds numbers to slots; the raw layer moves
// bytes between the slots and the OsFiles of an OsFileSystem; the statement
// pieces check their arguments and raise error numbers.
//
//   statements:  OpenClose   PositionedTransfers   TextOutput
//   raw layer:   RawFiles (raw result codes)
//   table:       FileTable (numbers, slots)
//   system:      OsFileSystem / OsFile (os_file.h), filled in by a platform

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/files/byte_element.h"
#include "runtime/files/file_table.h"
#include "runtime/files/open_close.h"
#include "runtime/files/open_codes.h"
#include "runtime/files/os_file.h"
#include "runtime/files/positioned_io.h"
#include "runtime/files/raw_files.h"
#include "runtime/files/text_output.h"
#include "runtime/values/error_numbers.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class StringStore;
class VariablePool;

class Files {
 public:
  // Every file is opened through `system`, which must outlive this object.
  Files(ErrorSink& errors, StringStore& strings, VariablePool& pool, OsFileSystem& system);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Statements: each does nothing while an error is pending and raises an
  // error number when it fails.
  void file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
                 int64_t record_length, bool length_given) {
    open_close_.file_open(name, mode, access, lock, number, record_length, length_given);
  }
  void file_close(int32_t number, bool number_given) {  // all files without a number
    open_close_.file_close(number, number_given);
  }
  void file_read_at(int32_t number, int64_t position, ByteElement* element, bool position_given) {
    positioned_.file_read_at(number, position, element, position_given);
  }
  void file_write_at(int32_t number, int64_t position, ByteElement* element, bool position_given) {
    positioned_.file_write_at(number, position, element, position_given);
  }
  void file_read_string_at(int32_t number, int64_t position, RtString* text, bool position_given) {
    positioned_.file_read_string_at(number, position, text, position_given);
  }
  void file_write_string_at(int32_t number, int64_t position, const RtString* text,
                            bool position_given) {
    positioned_.file_write_string_at(number, position, text, position_given);
  }
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end) {
    text_.file_write_text(number, text, trailing_space, next_zone, line_end);
  }
  template <typename... Items>
  [[gnu::always_inline]] void file_print(int32_t number, const Items&... items) {
    text_.file_print(number, items...);
  }

  // Hands every file's held-back writes to the system, whatever is pending:
  // the number a failed write raises, or nothing. Program thread only, as
  // every file operation.
  std::optional<ErrorNumber> flush_all();

  // A ByteElement from the VariablePool, filled as make_byte_element does.
  ByteElement* take_byte_element(char* address, int32_t length) {
    return stl2wrl::take_byte_element(pool_, address, length);
  }

  // The file a print-to-file statement is writing to, while it runs.
  void set_print_destination(int32_t number) { text_.set_print_destination(number); }
  void clear_print_destination() { text_.clear_print_destination(); }
  std::optional<int32_t> print_destination() const { return text_.print_destination(); }

  // -2 below 1, 1 when open, else 0.
  int32_t lookup_number(int32_t number) { return table_.lookup_number(number); }

  FileTable& table() { return table_; }
  RawFiles& raw() { return raw_; }

 private:
  VariablePool& pool_;
  FileTable table_;  // first made, last gone: it closes what is still open
  RawFiles raw_;
  OpenClose open_close_;
  PositionedTransfers positioned_;
  TextOutput text_;
};

}  // namespace stl2wrl
