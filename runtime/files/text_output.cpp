#include "runtime/files/text_output.h"

#include <cstring>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"

namespace stl2wrl {
namespace {

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
constexpr char kSpaces[32 + 1] = "                                ";
constexpr char kLineEnd[] = "\r\n";

// Whether the text holds a byte that moves the column other than by one:
// a carriage return or a line feed. Numbers and names never do.
bool has_line_controls(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n') return true;
  }
  return false;
}

int64_t column_after(int64_t column, std::string_view text) {
  if (!has_line_controls(text)) return column + int64_t(text.size());
  for (char c : text) {
    if (c == '\r') {
      column = 1;
    } else if (c != '\n') {
      ++column;
    }
  }
  return column;
}

// Where an item starting at `column` leaves the column before its line end,
// and how many spaces that takes after its text.
Placement place(int64_t column, const PrintItem& item) {
  const int64_t text_end = item.may_hold_line_controls
                               ? column_after(column, item.text)
                               : column + int64_t(item.text.size());
  column = text_end;
  if (item.trailing_space) ++column;
  if (item.next_zone) {
    ++column;
    const int64_t into_zone = (column - 1) % kZoneWidth;
    if (into_zone != 0) column += kZoneWidth - into_zone;
  }
  return {column, column - text_end};
}

}  // namespace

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

// Each item is its text, then the spaces its flags ask for, then a line end.
// When the file's buffer has room for a whole item nothing can fail, so it
// goes there in one piece; otherwise write_piecewise hands it over part by
// part.
void TextOutput::file_print(int32_t number, std::span<const PrintItem> items) {
  if (errors_.error_pending()) return;
  if (number < 0) return;  // network connections; none exist in this build
  const int32_t index = output_slot(number);
  if (index < 0) return;
  FileSlot& slot = table_.at(index);
  for (const PrintItem& item : items) {
    const Placement placed = place(slot.column, item);
    const auto length = int64_t(item.text.size());
    char* space = raw_.append_space(slot, length + placed.fill + (item.line_end ? 2 : 0));
    if (space == nullptr) {
      if (!write_piecewise(slot, index, item, placed)) return;
      continue;
    }
    std::memcpy(space, item.text.data(), std::size_t(length));
    space += length;
    if (placed.fill == 1) {  // the usual trailing space, without a call
      *space++ = ' ';
    } else if (placed.fill > 1) {
      std::memcpy(space, kSpaces, std::size_t(placed.fill));
      space += placed.fill;
    }
    if (item.line_end) std::memcpy(space, kLineEnd, 2);
    slot.column = item.line_end ? 1 : placed.column;
  }
}

// One write each for the text, the fill and the line end. The column counts
// the fill before it is written, and a failed write leaves what went before
// it in the file. False after raising the error.
bool TextOutput::write_piecewise(FileSlot& slot, int32_t index, const PrintItem& item,
                                 Placement placed) {
  if (!write(index, item.text.data(), int64_t(item.text.size()))) return false;
  slot.column = placed.column;
  if (placed.fill != 0 && !write(index, kSpaces, placed.fill)) return false;
  if (item.line_end) {
    if (!write(index, kLineEnd, 2)) return false;
    slot.column = 1;
  }
  return true;
}

}  // namespace stl2wrl
