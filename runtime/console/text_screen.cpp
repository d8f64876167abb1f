/*
 * Prints text into pages of character cells the way a text console does, with line wrap, scrolling
 * inside a band of rows, control codes and cursor movement. A mode set places the screen pages in
 * the low-memory video area and selects the first one for writing, copying and display; page
 * copies get cells of their own from the runtime allocator. Printed strings go byte by byte
 * through the control-code switch to the helpers, which change only the page's record and cells.
 * Cell writes to a page that may be on screen use the atomic byte helpers, because the display
 * thread can read it at the same moment.
 */
#include "runtime/console/text_screen.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "runtime/values/allocation.h"
#include "runtime/values/error_numbers.h"

namespace stl2wrl {
namespace {

constexpr int32_t kTabStop = 8;  // tabs stop at columns 8k + 1

enum ControlCode : uint8_t {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

// Row and column are 1-based: on a page 80 cells wide with 2 bytes each, row 2, column 3 lies at
// byte (80 + 2) * 2 = 164. No bounds are checked, and callers may ask for the row after the last
// one to get an end pointer.
uint8_t* cell_at(const TextPage& page, int32_t row, int32_t column) {
  return page.cells + ((row - 1) * page.width + (column - 1)) * page.bytes_per_cell;
}

// Foreground 20 on background 1 gives 0x94: 4 in the low bits, 1 in bits 4-6, and bit 7 set
// because 20 is one of the blinking colours.
uint8_t current_attribute(const TextPage& page) {
  return cell_attribute(page.foreground, page.background);
}

// Blanks whole rows, both ends included, in the page's current colours rather than the normal
// attribute. The step of 2 relies on cells of two bytes.
void blank_rows(TextPage& page, int32_t first, int32_t last) {
  const uint8_t attribute = current_attribute(page);
  for (uint8_t* at = cell_at(page, first, 1); at < cell_at(page, last + 1, 1); at += 2) {
    store_cell_byte(at, TextScreen::kBlank);
    store_cell_byte(at + 1, attribute);
  }
}

// Blank cells in the normal attribute over `bytes` (even). No other thread
// reads the area yet, so plain copies may double one cell across it.
void fill_blank_cells(uint8_t* area, std::size_t bytes) {
  constexpr uint8_t kNormalAttribute = 7;
  area[0] = TextScreen::kBlank;
  area[1] = kNormalAttribute;
  // The filled part doubles on each pass, and the last copy is cut to fit. For 10 bytes the copies
  // are 2, 4 and 2 bytes long. Source and destination never overlap, as memcpy requires, since no
  // copy is longer than what is already filled.
  for (std::size_t filled = 2; filled < bytes; filled *= 2)
    std::memcpy(area + filled, area, std::min(filled, bytes - filled));
}

// Byte by byte through the cell helpers: the destination may be on screen.
void move_cell_bytes(uint8_t* to, const uint8_t* from, int32_t count) {
  // The order must stay ascending: scrolling moves rows to lower addresses within the same page,
  // and a descending copy would overwrite source bytes before they were read.
  for (int32_t i = 0; i < count; ++i) store_cell_byte(to + i, load_cell_byte(from + i));
}

int32_t cell_bytes(const TextPage& page) {
  return page.width * page.height * page.bytes_per_cell;
}

// Writes at the cursor without moving it. The two bytes are stored separately, so a frame drawn in
// between can show the new character in the old colours.
void put_cell(TextPage& page, uint8_t character) {
  const int32_t row = page.cursor_row.load();
  const int32_t column = page.cursor_column.load();
  assert(row >= 1 && row <= page.height && column >= 1 && column <= page.width);
  uint8_t* at = cell_at(page, row, column);
  store_cell_byte(at, character);
  store_cell_byte(at + 1, current_attribute(page));
}

// Rows top + 1 .. bottom move up one; the bottom row of the region is blanked.
void scroll_region(TextPage& page) {
  const int32_t row_bytes = page.width * page.bytes_per_cell;
  // A region of a single row gives 0 here, so nothing is moved and that row is simply blanked.
  const int32_t moved_rows = page.bottom_row - page.top_row;
  move_cell_bytes(cell_at(page, page.top_row, 1), cell_at(page, page.top_row + 1, 1),
                  moved_rows * row_bytes);
  blank_rows(page, page.bottom_row, page.bottom_row);
}

// Moves to column 1 of the next row. A cursor on or below the region's bottom row scrolls the
// region instead and ends on the bottom row.
void advance_line(TextPage& page) {
  const int32_t row = page.cursor_row.load() + 1;
  page.cursor_column.store(1);
  if (row <= page.bottom_row) {
    page.cursor_row.store(static_cast<int16_t>(row));
    return;
  }
  scroll_region(page);
  page.cursor_row.store(page.bottom_row);
}

void clear_view(TextPage& page) {
  page.cursor_row.store(page.top_row);
  page.cursor_column.store(1);
  blank_rows(page, page.top_row, page.bottom_row);
  // The page's last row is normally outside the view, so it needs its own blanking. If the view
  // reaches that far, the row is just blanked twice.
  blank_rows(page, page.height, page.height);
}

// An ordinary character at the cursor. Past the last column the line break is
// either owed (pending_wrap) or made at once; returns true when it was made.
bool print_ordinary(TextPage& page, uint8_t character, bool owe_break_at_edge) {
  put_cell(page, character);
  const int32_t column = page.cursor_column.load() + 1;
  if (column <= page.width) {
    page.cursor_column.store(static_cast<int16_t>(column));
    return false;
  }
  // With the break owed, the cursor stays on the last column, so filling the bottom row does not
  // scroll until more output arrives.
  if (owe_break_at_edge) {
    page.cursor_column.store(static_cast<int16_t>(page.width));
    page.pending_wrap.store(1);
    return false;
  }
  advance_line(page);
  return true;
}

// Steps over the right edge to column 1 of the next row, but stops at the last cell of the region.
void cursor_right(TextPage& page) {
  int32_t row = page.cursor_row.load();
  int32_t column = page.cursor_column.load();
  if (row >= page.bottom_row && column >= page.width) return;  // never scrolls
  if (++column > page.width) {
    ++row;
    column = 1;
  }
  page.cursor_row.store(static_cast<int16_t>(row));
  page.cursor_column.store(static_cast<int16_t>(column));
}

void cursor_left(TextPage& page) {
  int32_t row = page.cursor_row.load();
  int32_t column = page.cursor_column.load();
  // `<=` rather than `==`: a cursor above the region must not step off the page.
  if (column == 1 && (row <= page.top_row || row > page.bottom_row)) return;
  // From column 1 of a row inside the region, other than its top row, the cursor goes to the last
  // column of the row above.
  if (--column == 0) {
    --row;
    column = page.width;
  }
  page.cursor_row.store(static_cast<int16_t>(row));
  page.cursor_column.store(static_cast<int16_t>(column));
}

void cursor_up(TextPage& page) {
  const int32_t row = page.cursor_row.load();
  // A cursor outside the region does not move, and one on the top row stays there.
  if (page.top_row < row && row <= page.bottom_row) {
    page.cursor_row.store(static_cast<int16_t>(row - 1));
  }
}

void cursor_down(TextPage& page) {
  const int32_t row = page.cursor_row.load();
  if (page.top_row <= row && row < page.bottom_row) {
    page.cursor_row.store(static_cast<int16_t>(row + 1));
  }
}

// Everything of the record but the cells, which the copy owns separately.
void copy_record(const TextPage& from, TextPage& to) {
  to.text_mode = from.text_mode;
  to.width = from.width;
  to.height = from.height;
  to.bytes_per_cell = from.bytes_per_cell;
  to.foreground = from.foreground;
  to.background = from.background;
  to.font.store(from.font.load());
  to.top_row = from.top_row;
  to.bottom_row = from.bottom_row;
  to.cursor_column.store(from.cursor_column.load());
  to.cursor_row.store(from.cursor_row.load());
  to.cursor_visible.store(from.cursor_visible.load());
  to.cursor_first_line.store(from.cursor_first_line.load());
  to.cursor_last_line.store(from.cursor_last_line.load());
  for (std::size_t i = 0; i < to.palette.size(); ++i) to.palette[i].store(from.palette[i].load());
  to.pending_wrap.store(from.pending_wrap.load());
}

}  // namespace

TextScreen::TextScreen(ErrorSink& errors, LowMemoryImage& low_memory, SleepFunction sleep)
    : errors_(errors), low_memory_(low_memory), sleep_(std::move(sleep)), pages_(errors) {}

TextScreen::~TextScreen() {
  // Screen pages point into low memory, which is not this object's to free; only the cells of page
  // copies came from the allocator.
  for (int32_t number = PageTable::kReserved; number < pages_.records_made(); ++number) {
    TextPage* page = pages_.live_page(number);
    if (page != nullptr && !page->is_screen_page) rt_free(page->cells);
  }
}

void TextScreen::setup_screen_page(TextPage& page, uint8_t* cells) {
  // Clearing first also zeroes palette entries 16 to 255, which the loop below does not set.
  clear_page(page);
  page.text_mode = true;
  page.width = kColumns;
  page.height = kRows;
  page.bytes_per_cell = 2;
  page.foreground = 7;
  page.background = 0;
  page.font.store(16);
  page.top_row = 1;
  // The last row is left out of the scrolling region, so ordinary output scrolls above it.
  page.bottom_row = kRows - 1;
  page.cursor_column.store(1);
  page.cursor_row.store(1);
  page.cursor_visible.store(0);
  page.cursor_first_line.store(4);
  page.cursor_last_line.store(4);
  page.cells = cells;
  page.is_screen_page = true;
  for (std::size_t i = 0; i < kDefaultTextPalette.size(); ++i) {
    page.palette[i].store(kDefaultTextPalette[i]);
  }
}

void TextScreen::set_text_mode() {
  if (errors_.error_pending()) return;
  uint8_t* area = low_memory_.data() + LowMemoryImage::kTextVideoAreaOffset;
  for (int32_t k = 0; k < kScreenPages; ++k) {
    if (pages_.live_page(screen_pages_[k]) == nullptr) {  // a second mode set reuses them
      const int32_t number = pages_.take_record();
      // Leaves before the write, source and display pages are changed. Pages already obtained stay
      // in screen_pages_, and a later mode set reuses them.
      if (number == 0) return;
      screen_pages_[k] = number;
    }
    setup_screen_page(*pages_.record(screen_pages_[k]), area + k * kPageStride);
  }
  fill_blank_cells(area, LowMemoryImage::kTextVideoAreaSize);
  write_page_ = source_page_ = screen_pages_[0];
  // Stored after the records and cells are filled, so that the first mode set does not publish a
  // half-built page.
  display_text_.store(pages_.live_page(screen_pages_[0]));
  display_page_.store(screen_pages_[0]);
}

void TextScreen::print_string(const RtString* s, bool newline) {
  if (errors_.error_pending()) return;
  TextPage* target = writing_page();
  if (target == nullptr) return;
  TextPage& page = *target;
  const int32_t length = s->length;
  if (page.pending_wrap.load() != 0) {  // the line break owed by the last print
    if (length > 0) {
      page.pending_wrap.store(0);
      // The owed break is made before the first byte is handled, even when that byte is a control
      // code. An empty string without a newline leaves the debt standing.
      advance_line(page);
    } else if (newline) {
      page.pending_wrap.store(0);  // the newline below pays it
    }
  }
  bool wrapped = false;
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(s->text[i]);
    // Only the final byte of a string without a newline may owe its break; earlier bytes at the
    // edge wrap at once because more text follows.
    const bool owe_break_at_edge = !newline && i == length - 1;
    while (print_byte(page, c, owe_break_at_edge, wrapped)) {
    }
  }
  // A line that exactly fills the row has already wrapped. Printing 80 characters from column 1 of
  // an 80-column page with a newline therefore advances one row, not two.
  if (newline && !wrapped) advance_line(page);
}

// Obeys a control code or prints an ordinary character; `wrapped` tells
// whether the byte ended in a line break. True asks for the same byte again
// (a tab, until it reaches a stop).
bool TextScreen::print_byte(TextPage& page, uint8_t c, bool owe_break_at_edge, bool& wrapped) {
  wrapped = false;
  switch (c) {
    case kCursorRight:
      cursor_right(page);
      return false;
    case kCursorLeft:
      cursor_left(page);
      return false;
    case kCursorUp:
      cursor_up(page);
      return false;
    case kCursorDown:
      cursor_down(page);
      return false;
    case kFormFeed:
      clear_view(page);
      return false;
    case kHome:
      page.cursor_column.store(1);
      page.cursor_row.store(page.top_row);
      return false;
    case kTab: {
      // Tested before the space is printed: from column 6, spaces go to columns 6, 7 and 8, and
      // the cursor ends on 9.
      const bool again = page.cursor_column.load() % kTabStop != 0;
      wrapped = print_ordinary(page, ' ', owe_break_at_edge);
      return again;
    }
    case kBell:
      sleep_(kBellMilliseconds);
      return false;
    case kLineFeed:
    // Either code alone starts a new line, and wrapped stays false, so a newline requested after
    // the string advances once more.
    case kCarriageReturn:
      advance_line(page);
      return false;
    default:
      wrapped = print_ordinary(page, c, owe_break_at_edge);
      return false;
  }
}

// Starts a new line first if the string would not fit in the rest of the row. At column 75 of 80,
// 6 characters fit and 7 do not. At column 1 a break would gain nothing, and an owed break already
// does the job.
void TextScreen::fit_to_line(const RtString* s) {
  TextPage* page = writing_page();
  if (page == nullptr || page->pending_wrap.load() != 0) return;
  const int32_t column = page->cursor_column.load();
  if (column == 1) return;
  if (column + s->length - 1 > page->width) advance_line(*page);
}

void TextScreen::new_line() {
  if (TextPage* page = writing_page()) advance_line(*page);
}

void TextScreen::put_char(uint8_t character) {
  if (TextPage* page = writing_page()) put_cell(*page, character);
}

void TextScreen::clear_text_view() {
  if (errors_.error_pending()) return;
  if (TextPage* page = writing_page()) clear_view(*page);
}

void TextScreen::set_view_rows(int32_t top, int32_t bottom) {
  if (errors_.error_pending()) return;
  TextPage* page = writing_page();
  if (page == nullptr) return;
  if (top < 1 || top > bottom || bottom > page->height) {
    errors_.raise_error(kIllegalFunctionCall);
    return;
  }
  page->top_row = static_cast<int16_t>(top);
  page->bottom_row = static_cast<int16_t>(bottom);
  page->cursor_row.store(static_cast<int16_t>(top));
  page->cursor_column.store(1);
  // The cursor has moved to the top of the new view, so a break owed at its old place no longer
  // applies.
  page->pending_wrap.store(0);
}

void TextScreen::select_write_page(int32_t page) {
  if (errors_.error_pending()) return;
  if (pages_.live_page(page) == nullptr) {
    errors_.raise_error(kIllegalFunctionCall);
    return;
  }
  write_page_ = page;
}

void TextScreen::select_source_page(int32_t page) {
  if (errors_.error_pending()) return;
  if (pages_.live_page(page) == nullptr) {
    errors_.raise_error(kIllegalFunctionCall);
    return;
  }
  source_page_ = page;
}

// Returns the number of the new page, or 0 on failure. The cells are allocated before the record
// is taken, so a failed allocation leaves no record behind.
int32_t TextScreen::copy_page(int32_t page) {
  if (errors_.error_pending()) return 0;
  const TextPage* source = pages_.live_page(page);
  if (source == nullptr) {
    errors_.raise_error(kIllegalFunctionCall);
    return 0;
  }
  const int32_t bytes = cell_bytes(*source);
  auto* cells = static_cast<uint8_t*>(rt_alloc(bytes));
  if (cells == nullptr) return 0;
  const int32_t number = pages_.take_record();
  if (number == 0) {
    rt_free(cells);
    return 0;
  }
  TextPage& copy = *pages_.record(number);
  copy_record(*source, copy);
  // Plain copies: this thread alone writes cells, and no other sees the copy
  // yet; the display thread only reads the source, as this does.
  std::memcpy(cells, source->cells, std::size_t(bytes));
  copy.cells = cells;
  copy.is_screen_page = false;
  return number;
}

void TextScreen::copy_cells(int32_t source, int32_t destination) {
  // Copying a page onto itself returns before the page number is checked, so it raises no error
  // even for a number that is not live.
  if (errors_.error_pending() || source == destination) return;
  const TextPage* from = pages_.live_page(source);
  TextPage* to = pages_.live_page(destination);
  if (from == nullptr || to == nullptr || from->bytes_per_cell != to->bytes_per_cell ||
      from->height != to->height || from->width != to->width) {
    errors_.raise_error(kIllegalFunctionCall);
    return;
  }
  // Only cells are copied; the destination keeps its own cursor, colours, view rows and palette.
  move_cell_bytes(to->cells, from->cells, cell_bytes(*from));
}

void TextScreen::free_page(int32_t page) {
  if (errors_.error_pending()) return;
  TextPage* copy = pages_.live_page(page);
  if (copy == nullptr || copy->is_screen_page) {
    errors_.raise_error(kIllegalFunctionCall);
    return;
  }
  // Selections of the page being freed fall back to the display page, so later output does not go
  // to a dead record.
  if (write_page_ == page) write_page_ = display_page_.load();
  if (source_page_ == page) source_page_ = display_page_.load();
  rt_free(copy->cells);
  pages_.free_record(page);
}

}  // namespace stl2wrl
