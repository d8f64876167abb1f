#include "runtime/files/text_output.h"

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"

namespace stl2wrl {

// Why output_slot refused: raises the error and answers -1.
[[gnu::cold]] int32_t TextOutput::refuse_output(int32_t number) {
  if (table_.lookup_number(number) != 1) {
    errors_.raise_error(kBadFileNumber);
    return -1;
  }
  const int32_t index = table_.slot_of(number);
  const FileSlot& slot = table_.at(index);
  if (slot.mode != kModeOutput) {
    errors_.raise_error(kBadFileMode);
    return -1;
  }
  if (!slot.writable) {
    errors_.raise_error(kPathFileAccessError);
    return -1;
  }
  return index;
}

// One write at the current position; false after raising the error.
bool TextOutput::write(int32_t index, const char* bytes, int64_t count) {
  const int32_t result = raw_.raw_write(index, -1, bytes, count);
  if (result == raw::kOk) return true;
  errors_.raise_error(transfer_error(result));
  return false;
}

// Near the end of the buffer: each item that fits goes in whole, and the one
// that meets the end is handed over part by part.
void TextOutput::print_item_by_item(FileSlot& slot, int32_t index,
                                    std::span<const PrintItem> items) {
  for (const PrintItem& item : items) {
    if (char* space = raw_.append_room(slot, print_layout::most_bytes(item))) {
      raw_.commit_append(slot, print_layout::lay_out(space, slot.column, item) - space);
    } else if (!write_piecewise(slot, index, item)) {
      return;
    }
  }
}

// One write each for the text, the fill and the line end. The column counts
// the fill before it is written, and a failed write leaves what went before
// it in the file. False after raising the error.
bool TextOutput::write_piecewise(FileSlot& slot, int32_t index, const PrintItem& item) {
  using namespace print_layout;
  char number_text[kMostNumberText];
  const std::string_view text = item_text(item, number_text);
  const Placement placed = place(slot.column, item, text);
  if (!write(index, text.data(), int64_t(text.size()))) return false;
  slot.column = placed.column;
  if (placed.fill != 0 && !write(index, kSpaces, placed.fill)) return false;
  if (item.line_end) {
    if (!write(index, kLineEnd.data(), 2)) return false;
    slot.column = 1;
  }
  return true;
}

}  // namespace stl2wrl
