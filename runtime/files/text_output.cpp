#include "runtime/files/text_output.h"

#include <cstring>

#include "runtime/files/open_codes.h"
#include "runtime/files/statement_errors.h"
#include "runtime/values/number_text.h"

namespace stl2wrl {
namespace {

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
constexpr char kSpaces[32 + 1] = "                                ";
// The most an item adds to its text: a trailing space, a zone fill and a
// line end.
constexpr int64_t kMostPerItem = 1 + kZoneWidth + 2;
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

// The column after an item's text, and after the spaces its flags ask for.
struct Placement {
  int64_t column;
  int64_t fill;
};

[[gnu::always_inline]] inline Placement place(int64_t column, const PrintItem& item,
                                              std::string_view text) {
  const int64_t text_end = item.may_hold_line_controls ? column_after(column, text)
                                                        : column + int64_t(text.size());
  column = text_end;
  if (item.trailing_space) ++column;
  if (item.next_zone) {
    ++column;
    const int64_t into_zone = (column - 1) % kZoneWidth;
    if (into_zone != 0) column += kZoneWidth - into_zone;
  }
  return {column, column - text_end};
}

// The longest text an item can have beyond its own bytes: a number's.
constexpr int64_t kMostNumberText =
    kSingleTextCapacity > kInt16TextCapacity ? kSingleTextCapacity : kInt16TextCapacity;

// The item's text, formatted at `to` when it is a number (`to` has room for
// kMostNumberText bytes).
[[gnu::always_inline]] inline std::string_view item_text(const PrintItem& item, char* to) {
  switch (item.kind) {
    case PrintItem::Kind::single:
      return {to, std::size_t(format_single(item.single, to))};
    case PrintItem::Kind::int16:
      return {to, std::size_t(format_int16(item.int16, to))};
    case PrintItem::Kind::text:
      break;
  }
  return item.text;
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

// After an item's text: its fill and its line end. Most fills are the one
// space after a number.
[[gnu::always_inline]] inline char* put_ending(char* to, const PrintItem& item, int64_t fill) {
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
// nothing, when it may not have room for it. Numbers are formatted in place.
bool TextOutput::print_in_place(FileSlot& slot, std::span<const PrintItem> items) {
  int64_t most = 0;
  for (const PrintItem& item : items) {
    const int64_t text = item.kind == PrintItem::Kind::text ? int64_t(item.text.size())
                                                             : kMostNumberText;
    most += text + kMostPerItem;
  }
  char* const space = raw_.append_room(slot, most);
  if (space == nullptr) return false;
  char* at = space;
  int64_t column = slot.column;
  for (const PrintItem& item : items) {
    const std::string_view text = item_text(item, at);
    if (item.kind == PrintItem::Kind::text) put(at, text);
    const Placement placed = place(column, item, text);
    at = put_ending(at + text.size(), item, placed.fill);
    column = item.line_end ? 1 : placed.column;
  }
  raw_.commit_append(slot, at - space);
  slot.column = column;
  return true;
}

// Near the end of the buffer: each item that fits goes in whole, and the one
// that meets the end is handed over part by part.
void TextOutput::print_item_by_item(FileSlot& slot, int32_t index,
                                    std::span<const PrintItem> items) {
  for (const PrintItem& item : items) {
    if (!print_in_place(slot, {&item, 1}) && !write_piecewise(slot, index, item)) return;
  }
}

// One write each for the text, the fill and the line end. The column counts
// the fill before it is written, and a failed write leaves what went before
// it in the file. False after raising the error.
bool TextOutput::write_piecewise(FileSlot& slot, int32_t index, const PrintItem& item) {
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
