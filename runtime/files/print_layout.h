#pragma once
// The items of a print statement and how they are laid out: the text, the
// spaces its flags ask for and the line end, with the column that keeps
// print zones lined up. Inline, so that a statement whose items are known
// where it is written is laid out without a test it does not need.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "runtime/values/number_text.h"

namespace stl2wrl {

// One item of a print statement: a text or a number, and what follows it.
// A number prints the text single_to_text, int16_to_text or format_int64
// would make, formatted where it is written, and the space after it.
struct PrintItem {
  enum class Kind : uint8_t { text, single, int16, int64 };

  static constexpr PrintItem literal(std::string_view text, bool line_end = false) {
    return {.text = text,
            .may_hold_line_controls = text.find_first_of("\r\n") != std::string_view::npos,
            .line_end = line_end};
  }
  static constexpr PrintItem number(float value) {
    return {.kind = Kind::single, .single = value, .may_hold_line_controls = false,
            .trailing_space = true};
  }
  static constexpr PrintItem number(int16_t value) {
    return {.kind = Kind::int16, .int16 = value, .may_hold_line_controls = false,
            .trailing_space = true};
  }
  static constexpr PrintItem number(int64_t value) {
    return {.kind = Kind::int64, .int64 = value, .may_hold_line_controls = false,
            .trailing_space = true};
  }

  Kind kind = Kind::text;
  std::string_view text{};  // a text's bytes
  float single = 0;
  int16_t int16 = 0;
  int64_t int64 = 0;
  // Carriage returns and line feeds move the column other than by one;
  // a number's text holds none, so its column needs no look at its bytes.
  bool may_hold_line_controls = true;
  bool trailing_space = false;
  bool next_zone = false;
  bool line_end = false;
};

namespace print_layout {

// Print zones start at columns 1, 15, 29, ...
constexpr int64_t kZoneWidth = 14;
// One call writes at most one trailing space and a zone fill of 14.
inline constexpr char kSpaces[32 + 1] = "                                ";
// The most an item adds to its text: a trailing space, a zone fill and a
// line end.
constexpr int64_t kMostPerItem = 1 + kZoneWidth + 2;
constexpr std::string_view kLineEnd = "\r\n";

// Whether the text holds a byte that moves the column other than by one:
// a carriage return or a line feed. Numbers and names never do.
inline bool has_line_controls(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n') return true;
  }
  return false;
}

inline int64_t column_after(int64_t column, std::string_view text) {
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
    std::max({kSingleTextCapacity, kInt16TextCapacity, kInt64TextCapacity});

// The item's text, formatted at `to` when it is a number (`to` has room for
// kMostNumberText bytes).
[[gnu::always_inline]] inline std::string_view item_text(const PrintItem& item, char* to) {
  switch (item.kind) {
    case PrintItem::Kind::single:
      return {to, std::size_t(format_single(item.single, to))};
    case PrintItem::Kind::int16:
      return {to, std::size_t(format_int16(item.int16, to))};
    case PrintItem::Kind::int64:
      return {to, std::size_t(format_int64(item.int64, to))};
    case PrintItem::Kind::text:
      break;
  }
  return item.text;
}

// Copies a print item's piece and returns where the next goes. Pieces are
// short: two overlapping word moves copy most of them without a call. Each
// move stays inside the piece; for a short literal GCC may still warn about
// a move on a path that the length rules out, hence the pragmas.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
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
#pragma GCC diagnostic pop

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

// The most bytes an item can take.
[[gnu::always_inline]] inline int64_t most_bytes(const PrintItem& item) {
  const int64_t text =
      item.kind == PrintItem::Kind::text ? int64_t(item.text.size()) : kMostNumberText;
  return text + kMostPerItem;
}

// Lays the item out at `to` (room for most_bytes), a number formatted in
// place, from `column` on; returns the end and leaves `column` after it.
[[gnu::always_inline]] inline char* lay_out(char* to, int64_t& column, const PrintItem& item) {
  const std::string_view text = item_text(item, to);
  if (item.kind == PrintItem::Kind::text) put(to, text);
  const Placement placed = place(column, item, text);
  to = put_ending(to + text.size(), item, placed.fill);
  column = item.line_end ? 1 : placed.column;
  return to;
}

}  // namespace print_layout
}  // namespace stl2wrl
