#pragma once
// The open and close statements: a file number bound to a newly opened file
// in one of the five modes, and numbers unbound again.

#include <cstdint>
#include <optional>

#include "runtime/files/file_table.h"
#include "runtime/files/raw_files.h"
#include "runtime/values/error_numbers.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class OpenClose {
 public:
  OpenClose(ErrorSink& errors, FileTable& table, RawFiles& raw)
      : errors_(errors), table_(table), raw_(raw) {}

  // Statements: each does nothing while an error is pending and raises an
  // error number when it fails. A failed open leaves the number not open.
  void file_open(const RtString* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
                 int64_t record_length, bool length_given);
  void file_close(int32_t number, bool number_given);  // all files without a number

 private:
  bool finish_open(int32_t index, int32_t mode, int64_t record_length);
  std::optional<ErrorNumber> probe_end_mark(int32_t index);

  ErrorSink& errors_;
  FileTable& table_;
  RawFiles& raw_;
};

}  // namespace stl2wrl
