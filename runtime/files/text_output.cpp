#include "runtime/files/text_output.h"

#include <array>
#include <cstring>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"

namespace stl2wrl {
namespace {

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
constexpr char kSpaces[32 + 1] = "                                ";
constexpr std::string_view kLineEnd = "\r\n";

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
[[gnu::always_inline]] inline Placement place(int64_t column, const PrintItem& item) {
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

// Copies a print item's piece and returns where the next goes. Pieces are
// short: two overlapping word moves copy most of them without a call.
[[gnu::always_inline]] inline char* put(char* to, std::string_view piece) {
  const char* from = piece.data();
  const std::size_t n = piece.size();
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {  // spelled out: a loop here is turned back into a call
    if (n > 0) to[0] = from[0];
    if (n > 1) to[1] = from[1];
    if (n > 2) to[2] = from[2];
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// An item's text, its fill and its line end; most fills are the one space
// after a number.
[[gnu::always_inline]] inline char* put_item(char* to, const PrintItem& item, int64_t fill) {
  to = put(to, item.text);
  if (fill == 1) {
    *to++ = ' ';
  } else if (fill > 1) {
    to = put(to, {kSpaces, std::size_t(fill)});
  }
  if (item.line_end) to = put(to, kLineEnd);
  return to;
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
// When the file's buffer has room for the whole statement nothing can fail,
// so it goes there in one piece; otherwise item by item.
void TextOutput::file_print(int32_t number, std::span<const PrintItem> items) {
  if (errors_.error_pending()) return;
  if (number < 0) return;  // network connections; none exist in this build
  const int32_t index = output_slot(number);
  if (index < 0) return;
  FileSlot& slot = table_.at(index);
  if (!print_in_place(slot, items)) print_item_by_item(slot, index, items);
}

// The whole statement into the file's write buffer; false, having written
// nothing, when it has no room for it.
bool TextOutput::print_in_place(FileSlot& slot, std::span<const PrintItem> items) {
  std::array<Placement, kMostItemsInPlace> placed;
  if (items.size() > placed.size()) return false;
  int64_t column = slot.column;
  int64_t bytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    placed[i] = place(column, items[i]);
    bytes += int64_t(items[i].text.size()) + placed[i].fill + (items[i].line_end ? 2 : 0);
    column = items[i].line_end ? 1 : placed[i].column;
  }
  char* space = raw_.append_space(slot, bytes);
  if (space == nullptr) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    space = put_item(space, items[i], placed[i].fill);
  }
  slot.column = column;
  return true;
}

// Near the end of the buffer: each item that fits goes in whole, and the one
// that meets the end is handed over part by part.
void TextOutput::print_item_by_item(FileSlot& slot, int32_t index,
                                    std::span<const PrintItem> items) {
  for (const PrintItem& item : items) {
    const Placement placed = place(slot.column, item);
    const auto length = int64_t(item.text.size());
    char* space = raw_.append_space(slot, length + placed.fill + (item.line_end ? 2 : 0));
    if (space == nullptr) {
      if (!write_piecewise(slot, index, item, placed)) return;
      continue;
    }
    put_item(space, item, placed.fill);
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
    if (!write(index, kLineEnd.data(), 2)) return false;
    slot.column = 1;
  }
  return true;
}

}  // namespace stl2wrl
