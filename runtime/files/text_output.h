#pragma once
// Printing to files opened for output or append: the text of one print item,
// the spaces its flags ask for, and the line end, with the column that keeps
// print zones lined up across calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "runtime/files/file_table.h"
#include "runtime/files/open_codes.h"
#include "runtime/files/print_layout.h"
#include "runtime/files/raw_files.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class TextOutput {
 public:
  TextOutput(ErrorSink& errors, FileTable& table, RawFiles& raw)
      : errors_(errors), error_pending_(errors), table_(table), raw_(raw) {}

  // Statement: does nothing while an error is pending and raises an error
  // number when it fails; a negative number writes nothing and raises nothing.
  void file_write_text(int32_t number, const RtString* text, bool trailing_space, bool next_zone,
                       bool line_end) {
    file_print(number, PrintItem{.text = view(*text), .trailing_space = trailing_space,
                                 .next_zone = next_zone, .line_end = line_end});
  }
  // A whole print statement in one call: the items in order, as that many
  // file_write_text calls would write them; the first that fails ends it.
  // When the file's buffer has room for the whole statement nothing can
  // fail, so it is laid out there in one piece, inline, where the items are
  // known; otherwise item by item.
  template <typename... Items>
  [[gnu::always_inline]] void file_print(int32_t number, const Items&... items) {
    static_assert((std::is_same_v<Items, PrintItem> && ...));
    if (error_pending_()) return;
    if (number < 0) return;  // network connections; none exist in this build
    const int32_t index = output_slot(number);
    if (index < 0) return;
    FileSlot& slot = table_.at(index);
    if (char* space = raw_.append_room(slot, (print_layout::most_bytes(items) + ...))) {
      char* end = space;
      int64_t column = slot.column;
      ((end = print_layout::lay_out(end, column, items)), ...);
      raw_.commit_append(slot, end - space);
      slot.column = column;
      return;
    }
    const PrintItem all[] = {items...};
    print_item_by_item(slot, index, all);
  }

  // The file a print-to-file statement is writing to, while it runs.
  void set_print_destination(int32_t number) { print_destination_ = number; }
  void clear_print_destination() { print_destination_.reset(); }
  std::optional<int32_t> print_destination() const { return print_destination_; }

 private:
  void print_item_by_item(FileSlot& slot, int32_t index, std::span<const PrintItem> items);
  [[gnu::noinline]] bool write_piecewise(FileSlot& slot, int32_t index, const PrintItem& item);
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
  PendingCheck error_pending_;
  FileTable& table_;
  RawFiles& raw_;
  std::optional<int32_t> print_destination_;
};

}  // namespace stl2wrl
