#pragma once
// Printing to files opened for output or append: the text of one print item,
// the spaces its flags ask for, and the line end, with the column that keeps
// print zones lined up across calls.

#include <cstdint>
#include <optional>

#include "runtime/files/file_table.h"
#include "runtime/files/raw_files.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class TextOutput {
 public:
  TextOutput(ErrorSink& errors, FileTable& table, RawFiles& raw)
      : errors_(errors), table_(table), raw_(raw) {}

  // Statement: does nothing while an error is pending and raises an error
  // number when it fails; a negative number writes nothing and raises nothing.
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end);

  // The file a print-to-file statement is writing to, while it runs.
  void set_print_destination(int32_t number) { print_destination_ = number; }
  void clear_print_destination() { print_destination_.reset(); }
  std::optional<int32_t> print_destination() const { return print_destination_; }

 private:
  int32_t output_slot(int32_t number);
  bool write(int32_t index, const char* bytes, int64_t count);

  ErrorSink& errors_;
  FileTable& table_;
  RawFiles& raw_;
  std::optional<int32_t> print_destination_;
};

}  // namespace stl2wrl
