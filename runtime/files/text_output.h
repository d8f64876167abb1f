#pragma once
// Printing to files opened for output or append: the text of one print item,
// the spaces its flags ask for, and the line end, with the column that keeps
// print zones lined up across calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/files/file_table.h"
#include "runtime/files/open_codes.h"
#include "runtime/files/raw_files.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

// One item of a print statement: its text and what follows it.
struct PrintItem {
  std::string_view text;
  // Carriage returns and line feeds move the column other than by one;
  // a number's text holds none, so its column needs no look at its bytes.
  bool may_hold_line_controls = true;
  bool trailing_space = false;
  bool next_zone = false;
  bool line_end = false;
};

// Where an item leaves the column before its line end, and how many spaces
// that takes after its text.
struct Placement {
  int64_t column;
  int64_t fill;
};

class TextOutput {
 public:
  TextOutput(ErrorSink& errors, FileTable& table, RawFiles& raw)
      : errors_(errors), table_(table), raw_(raw) {}

  // Statement: does nothing while an error is pending and raises an error
  // number when it fails; a negative number writes nothing and raises nothing.
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end) {
    const PrintItem item{view(*text), true, trailing_space, next_zone, line_end};
    file_print(number, {&item, 1});
  }
  // A whole print statement in one call: the items in order, as that many
  // file_write_text calls would write them; the first that fails ends it.
  void file_print(int32_t number, std::span<const PrintItem> items);

  // The file a print-to-file statement is writing to, while it runs.
  void set_print_destination(int32_t number) { print_destination_ = number; }
  void clear_print_destination() { print_destination_.reset(); }
  std::optional<int32_t> print_destination() const { return print_destination_; }

 private:
  // The longest statement printed in one piece; longer ones go item by item.
  static constexpr std::size_t kMostItemsInPlace = 8;
  bool print_in_place(FileSlot& slot, std::span<const PrintItem> items);
  void print_item_by_item(FileSlot& slot, int32_t index, std::span<const PrintItem> items);
  [[gnu::noinline]] bool write_piecewise(FileSlot& slot, int32_t index, const PrintItem& item,
                                         Placement placed);
  // The slot of an open output file that may be written, or -1 after
  // raising the error; every item asks, so the usual answer is inline.
  int32_t output_slot(int32_t number) {
    const int32_t index = number >= 1 ? table_.slot_of(number) : -1;
    if (index >= 0) {
      const FileSlot& slot = table_.at(index);
      if (slot.mode == kModeOutput && slot.writable) return index;
    }
    return refuse_output(number);
  }
  int32_t refuse_output(int32_t number);
  bool write(int32_t index, const char* bytes, int64_t count);

  ErrorSink& errors_;
  FileTable& table_;
  RawFiles& raw_;
  std::optional<int32_t> print_destination_;
};

}  // namespace stl2wrl
