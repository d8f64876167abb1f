#pragma once
// Small helpers shared by the console tests: an error sink that records, and
// ways to read and write a page as text.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/text_page.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl::testing {

// Records every number. A non-fatal number leaves an error pending; a fatal
// one (the real sink ends the process) only records, so the test can look at
// what the caller did after it.
class RecordingSink final : public ErrorSink {
 public:
  void raise_error(int32_t number) override {
    raised.push_back(number);
    if (number < 502 || number > 518) pending = true;
  }
  bool error_pending() const override { return pending; }

  std::vector<int32_t> raised;
  bool pending = false;
};

// A read-only string over test text, for operations that do not consume it.
inline RtString borrowed(std::string_view text) {
  RtString s;
  s.text = const_cast<char*>(text.data());
  s.length = static_cast<int32_t>(text.size());
  s.read_only = true;
  return s;
}

inline uint8_t char_at(const TextPage& page, int row, int column) {
  return load_cell_byte(page.cells + ((row - 1) * page.width + (column - 1)) * 2);
}

inline uint8_t attribute_at(const TextPage& page, int row, int column) {
  return load_cell_byte(page.cells + ((row - 1) * page.width + (column - 1)) * 2 + 1);
}

// The characters of one row.
inline std::string row_text(const TextPage& page, int row) {
  return page_row_text(page, row);
}

// `text` from `column` on, padded with blanks to the end of the row.
inline std::string padded_row(std::string_view text, int column = 1, int width = 80) {
  std::string row(static_cast<std::size_t>(width), ' ');
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

inline void set_cursor(TextPage& page, int row, int column) {
  page.cursor_row.store(static_cast<int16_t>(row));
  page.cursor_column.store(static_cast<int16_t>(column));
}

struct Cursor {
  int row;
  int column;
  bool operator==(const Cursor&) const = default;
};

inline Cursor cursor_of(const TextPage& page) {
  return {page.cursor_row.load(), page.cursor_column.load()};
}

inline std::ostream& operator<<(std::ostream& out, const Cursor& c) {
  return out << "(" << c.row << ", " << c.column << ")";
}

// Writes a distinct letter into every cell of each row (row r uses 'A' + r - 1).
inline void fill_rows(TextPage& page) {
  for (int row = 1; row <= page.height; ++row) {
    for (int column = 1; column <= page.width; ++column) {
      store_cell_byte(page.cells + ((row - 1) * page.width + (column - 1)) * 2,
                      static_cast<uint8_t>('A' + row - 1));
    }
  }
}

}  // namespace stl2wrl::testing
