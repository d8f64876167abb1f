/*
 * Checks the text console: where printed characters land, how the cursor, line wrap and scroll
 * region behave, and how pages are copied, freed and numbered. A fixture sets text mode first,
 * then prints to the current write page and reads rows and cursor back from it. Errors go to a
 * recording sink whose pending flag also makes printing do nothing, so tests that raise several
 * errors clear it in between. The last tests use the page table on its own and make allocations
 * fail to see which error comes out.
 */
#include "runtime/console/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/console/page_table.h"
#include "runtime/console/palette.h"
#include "runtime/values/allocation.h"
#include "tests/runtime/console/console_test_support.h"

namespace stl2wrl {
namespace {

using testing::borrowed;
using testing::char_at;
using testing::Cursor;
using testing::cursor_of;
using testing::fill_rows;
using testing::padded_row;
using testing::RecordingSink;
using testing::row_text;
using testing::set_cursor;

class TextScreenTest : public ::testing::Test {
 protected:
  // The pause callback notes the milliseconds and returns at once, so the bell test takes no real
  // time. Text mode has to be set here, because page() dereferences the write page without a
  // check.
  TextScreenTest() : screen(errors, low, [this](int32_t ms) { pauses.push_back(ms); }) {
    screen.set_text_mode();
  }

  // Looks the page up on each call, so it follows select_write_page(). A test that switches pages
  // has to keep its own number or reference for the earlier one.
  TextPage& page() { return *screen.find_page(screen.write_page()); }
  void print(std::string_view text, bool newline) {
    RtString s = borrowed(text);
    screen.print_string(&s, newline);
  }
  // Moves the cursor if the text would not fit and prints nothing; the text counts for its length
  // alone.
  void fit(std::string_view text) {
    RtString s = borrowed(text);
    screen.fit_to_line(&s);
  }
  // Characters only: a change of attribute would not show in a comparison of two such lists.
  std::vector<std::string> all_rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(row_text(page(), row));
    return rows;
  }

  // `errors` and `low` come before `screen`, whose constructor receives them, and members are
  // built in order of declaration.
  RecordingSink errors;
  LowMemoryImage low;
  std::vector<int32_t> pauses;
  TextScreen screen;
};

// ---- the mode set -----------------------------------------------------------

TEST_F(TextScreenTest, TextModeMakesEightBlankScreenPagesOverTheVideoArea) {
  const uint8_t* area = low.data() + LowMemoryImage::kTextVideoAreaOffset;
  for (std::size_t at = 0; at < LowMemoryImage::kTextVideoAreaSize; at += 2) {
    ASSERT_EQ(area[at], 32) << at;
    ASSERT_EQ(area[at + 1], 7) << at;
  }
  for (int k = 0; k < TextScreen::kScreenPages; ++k) {
    SCOPED_TRACE(k);
    const int32_t number = screen.screen_page(k);
    EXPECT_GE(number, PageTable::kReserved);
    const TextPage& p = *screen.find_page(number);
    // Pages start 4096 bytes apart, although 80 x 25 cells fill just 4000 of them.
    EXPECT_EQ(p.cells, area + 4096 * k);
    EXPECT_TRUE(p.is_screen_page);
    EXPECT_EQ(p.width, 80);
    EXPECT_EQ(p.height, 25);
    EXPECT_EQ(p.top_row, 1);
    // The default region ends at row 24, so normal printing scrolls without touching row 25.
    EXPECT_EQ(p.bottom_row, 24);
    EXPECT_EQ(cursor_of(p), (Cursor{1, 1}));
    EXPECT_EQ(p.font.load(), 16);
    EXPECT_EQ(p.cursor_visible.load(), 0);
    EXPECT_EQ(p.cursor_first_line.load(), 4);
    EXPECT_EQ(p.cursor_last_line.load(), 4);
    EXPECT_EQ(p.foreground, 7);
    EXPECT_EQ(p.background, 0);
    EXPECT_EQ(p.palette[1].load(), 0xFF0000AAu);
    EXPECT_EQ(p.palette[15].load(), 0xFFFFFFFFu);
    // The mode set fills the 16 text colours; the entry right after them stays 0.
    EXPECT_EQ(p.palette[16].load(), 0u);
  }
  EXPECT_EQ(screen.write_page(), screen.screen_page(0));
  EXPECT_EQ(screen.source_page(), screen.screen_page(0));
  EXPECT_EQ(screen.display_page(), screen.screen_page(0));
  EXPECT_EQ(screen.display_text_page(), &page());
}

// The colours are held in two tables, one used by the text screen and one by the renderer tests.
// They must agree, or a page would change colour depending on which one filled it.
TEST(TextPalette, AgreesWithTheDefaultColourTable) {
  for (std::size_t i = 0; i < kDefaultTextPalette.size(); ++i) {
    EXPECT_EQ(kDefaultTextPalette[i], default_palette[i]) << i;
  }
}

// ---- printing -----------------------------------------------------------------

TEST_F(TextScreenTest, PromptsLandWhereLineInputExpectsThem) {
  set_cursor(page(), 10, 1);
  print(" ENTER STL (.STL) file: ", true);
  EXPECT_EQ(row_text(page(), 10), padded_row(" ENTER STL (.STL) file: "));
  EXPECT_EQ(cursor_of(page()), (Cursor{11, 1}));
  print("? ", false);
  // Without a newline the cursor stays right behind the two characters, at column 3.
  EXPECT_EQ(cursor_of(page()), (Cursor{11, 3}));
  EXPECT_EQ(row_text(page(), 11), padded_row("? "));
  const auto before = all_rows();
  // An empty text with a newline still ends the line, but must not write or blank any cell.
  print("", true);
  EXPECT_EQ(cursor_of(page()), (Cursor{12, 1}));
  EXPECT_EQ(all_rows(), before);
  EXPECT_EQ(testing::attribute_at(page(), 10, 2), 7);
}

TEST_F(TextScreenTest, LastColumnWrapsAtOnceOrOwesTheBreak) {
  set_cursor(page(), 5, 79);
  print("abc", false);
  // substr() counts from 0, so position 78 is column 79. The 'c' finds the row full and wraps
  // within the same print.
  EXPECT_EQ(row_text(page(), 5).substr(78), "ab");
  EXPECT_EQ(char_at(page(), 6, 1), 'c');
  EXPECT_EQ(cursor_of(page()), (Cursor{6, 2}));
  EXPECT_EQ(page().pending_wrap.load(), 0);

  set_cursor(page(), 8, 79);
  print("ab", false);
  EXPECT_EQ(cursor_of(page()), (Cursor{8, 80}));
  // A print that ends exactly on column 80 leaves the cursor there and records the break as owed.
  // The next character pays it, which keeps a full row from scrolling the page too early.
  EXPECT_EQ(page().pending_wrap.load(), 1);
  print("", false);  // an empty print pays nothing
  EXPECT_EQ(cursor_of(page()), (Cursor{8, 80}));
  EXPECT_EQ(page().pending_wrap.load(), 1);
  print("x", false);
  EXPECT_EQ(char_at(page(), 9, 1), 'x');
  EXPECT_EQ(cursor_of(page()), (Cursor{9, 2}));
  EXPECT_EQ(page().pending_wrap.load(), 0);
}

// After a full row, the owed break and the newline must not add up: the cursor goes from row 5 to
// row 6, not to row 7.
TEST_F(TextScreenTest, AnOwedBreakAndANewlineMakeOneLineBreak) {
  set_cursor(page(), 5, 79);
  print("ab", false);
  print("", true);
  EXPECT_EQ(cursor_of(page()), (Cursor{6, 1}));
  EXPECT_EQ(page().pending_wrap.load(), 0);

  set_cursor(page(), 10, 1);
  print(std::string(80, 'q'), true);  // a full line with its newline: one row down
  EXPECT_EQ(cursor_of(page()), (Cursor{11, 1}));
  EXPECT_EQ(row_text(page(), 10), std::string(80, 'q'));
  EXPECT_EQ(row_text(page(), 11), padded_row(""));
}

// The item fits as long as column + length - 1 is at most 80. A break given here is a cursor move;
// the row left behind isn't filled with spaces.
TEST_F(TextScreenTest, FitToLineBreaksOnlyWhenTheItemWouldNotFit) {
  struct Case {
    Cursor at;
    uint8_t pending_wrap;
    int length;
    Cursor expected;
  };
  const Case cases[] = {
      {{3, 75}, 0, 10, {4, 1}},   // 75 + 10 - 1 = 84
      {{3, 71}, 0, 10, {3, 71}},  // 71 + 10 - 1 = 80 still fits
      {{3, 1}, 0, 200, {3, 1}},   // an over-long item is not split in advance
      {{3, 80}, 1, 10, {3, 80}},  // the owed break comes with the print
  };
  for (const Case& c : cases) {
    set_cursor(page(), c.at.row, c.at.column);
    page().pending_wrap.store(c.pending_wrap);
    fit(std::string(static_cast<std::size_t>(c.length), 'i'));
    EXPECT_EQ(cursor_of(page()), c.expected) << "from " << c.at;
  }
}

TEST_F(TextScreenTest, NewlineOnTheLastRowScrollsTheRegionAndLeavesRow25) {
  fill_rows(page());
  set_cursor(page(), 24, 40);
  print("", true);
  EXPECT_EQ(cursor_of(page()), (Cursor{24, 1}));
  for (int row = 1; row <= 23; ++row) {
    // fill_rows() puts 'A' on row 1, 'B' on row 2 and so on. After one scroll row r holds what was
    // on row r + 1, hence 'A' + row here.
    EXPECT_EQ(row_text(page(), row), std::string(80, static_cast<char>('A' + row))) << row;
  }
  EXPECT_EQ(row_text(page(), 24), padded_row(""));
  EXPECT_EQ(row_text(page(), 25), std::string(80, 'Y'));
}

TEST_F(TextScreenTest, OneRowRegionOfTheProgramEndBlanksRow25) {
  fill_rows(page());
  // Setting the region also moves the cursor to its first row, column 1.
  screen.set_view_rows(25, 25);
  EXPECT_EQ(cursor_of(page()), (Cursor{25, 1}));
  // Scrolling a region of one row has nothing to move up, so the row is simply blanked and the
  // cursor stays on it.
  print("", true);
  EXPECT_EQ(cursor_of(page()), (Cursor{25, 1}));
  EXPECT_EQ(row_text(page(), 25), padded_row(""));
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(row_text(page(), row), std::string(80, static_cast<char>('A' + row - 1))) << row;
  }
  print("Press any key to continue", false);
  EXPECT_EQ(row_text(page(), 25), padded_row("Press any key to continue"));
  // The text is 25 characters long, which leaves the cursor at column 26.
  EXPECT_EQ(cursor_of(page()), (Cursor{25, 26}));
}

TEST_F(TextScreenTest, ViewRowsOutOfRangeRaiseError5AndChangeNothing) {
  // One case for each way to be wrong: top below 1, top below the bottom row, and bottom beyond
  // the page.
  for (auto [top, bottom] : {std::pair{0, 5}, std::pair{6, 5}, std::pair{1, 26}}) {
    // A pending error would make set_view_rows() return without doing anything, so the last case's
    // error has to be cleared first.
    errors.pending = false;
    errors.raised.clear();
    // A successful call would move the cursor to the top of the region, so it is parked elsewhere
    // to reveal such a move.
    set_cursor(page(), 7, 7);
    screen.set_view_rows(top, bottom);
    EXPECT_EQ(errors.raised, std::vector<int32_t>{5}) << top << "-" << bottom;
    EXPECT_EQ(page().top_row, 1);
    EXPECT_EQ(page().bottom_row, 24);
    EXPECT_EQ(cursor_of(page()), (Cursor{7, 7}));
  }
}

// Stops are at columns 9, 17 and so on, every 8. From column 8 the tab writes a single space,
// while from 9, already on a stop, it writes eight and ends at 17.
TEST_F(TextScreenTest, TabsFillToTheNextStopWithSpaces) {
  struct Case {
    int column;
    std::string_view text;
    Cursor expected;
    int last_space;  // the tab wrote spaces from `column` up to here
  };
  const Case cases[] = {
      {1, "\t", {3, 9}, 8},    {8, "\t", {3, 9}, 8},
      {9, "\t", {3, 17}, 16},  {75, "\t", {3, 80}, 80},  // fills to the edge and owes the break
      {75, "\tX", {4, 2}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    fill_rows(page());
    // The fourth case ends with a break still owed, so the flag is reset before each one.
    page().pending_wrap.store(0);
    set_cursor(page(), 3, c.column);
    print(c.text, false);
    EXPECT_EQ(cursor_of(page()), c.expected);
    const std::string row = row_text(page(), 3);
    // Row 3 is filled with 'C', so any 'C' still there shows a cell the tab did not touch.
    EXPECT_EQ(row.substr(0, c.column - 1), std::string(c.column - 1, 'C'));
    EXPECT_EQ(row.substr(c.column - 1, c.last_space - c.column + 1),
              std::string(c.last_space - c.column + 1, ' '));
    if (c.last_space < 80) {
      // Index `last_space` counts from 0, which makes it the column just after the last space.
      EXPECT_EQ(row[c.last_space], 'C');
    }
  }
  // Comes from the last case: the tab fills row 3 up to column 80, and the 'X' then pays the owed
  // break and lands on row 4.
  EXPECT_EQ(char_at(page(), 4, 1), 'X');
}

TEST_F(TextScreenTest, FormFeedClearsTheRegionAndTheLastRow) {
  fill_rows(page());
  set_cursor(page(), 12, 30);
  print("\f", false);
  EXPECT_EQ(cursor_of(page()), (Cursor{1, 1}));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(row_text(page(), row), padded_row("")) << row;

  fill_rows(page());
  screen.set_view_rows(5, 10);
  // The cursor goes to the first row of the region, not of the page. Rows 5 to 10 are cleared and
  // so is row 25, even though it lies outside the region.
  print("\f", false);
  EXPECT_EQ(cursor_of(page()), (Cursor{5, 1}));
  for (int row = 1; row <= 25; ++row) {
    const bool cleared = (row >= 5 && row <= 10) || row == 25;
    EXPECT_EQ(row_text(page(), row),
              cleared ? padded_row("") : std::string(80, static_cast<char>('A' + row - 1)))
        << row;
  }
}

TEST_F(TextScreenTest, CursorCodesMoveWithinTheRegionWithoutWriting) {
  struct Case {
    Cursor from;
    char code;
    Cursor to;
  };
  // Codes 28 to 31 step right, left, up and down, and 11 goes to the top left. Right and left
  // cross row ends, as from (3,80) to (4,1), but at the region's corners and edges the cursor
  // stays put instead of scrolling.
  const Case cases[] = {
      {{3, 5}, 28, {3, 6}},  {{3, 80}, 28, {4, 1}},  {{24, 80}, 28, {24, 80}}, {{3, 5}, 29, {3, 4}},
      {{3, 1}, 29, {2, 80}}, {{1, 1}, 29, {1, 1}},   {{3, 5}, 30, {2, 5}},     {{1, 5}, 30, {1, 5}},
      {{3, 5}, 31, {4, 5}},  {{24, 5}, 31, {24, 5}}, {{17, 40}, 11, {1, 1}},
  };
  fill_rows(page());
  const auto before = all_rows();
  for (const Case& c : cases) {
    set_cursor(page(), c.from.row, c.from.column);
    print(std::string(1, c.code), false);
    EXPECT_EQ(cursor_of(page()), c.to) << "code " << int(c.code) << " from " << c.from;
  }
  EXPECT_EQ(all_rows(), before);
}

TEST_F(TextScreenTest, LineEndsInsideTheTextAndBackspaceAsAGlyph) {
  // The carriage return and the line feed each end a line by themselves, so with the final newline
  // the text takes three rows and leaves the cursor on row 4.
  print("a\rb\nc", true);
  EXPECT_EQ(char_at(page(), 1, 1), 'a');
  EXPECT_EQ(char_at(page(), 2, 1), 'b');
  EXPECT_EQ(char_at(page(), 3, 1), 'c');
  EXPECT_EQ(cursor_of(page()), (Cursor{4, 1}));

  print("\b", false);  // code 8 is printed, not obeyed
  EXPECT_EQ(char_at(page(), 4, 1), 8);
  EXPECT_EQ(cursor_of(page()), (Cursor{4, 2}));
}

TEST_F(TextScreenTest, BellPausesAndLeavesThePageAlone) {
  set_cursor(page(), 4, 4);
  const auto before = all_rows();
  print("\a", false);
  // The pause must be asked for exactly once; no cell is written and the cursor doesn't move.
  EXPECT_EQ(pauses, std::vector<int32_t>{250});
  EXPECT_EQ(all_rows(), before);
  EXPECT_EQ(cursor_of(page()), (Cursor{4, 4}));
}

TEST_F(TextScreenTest, CellsCarryTheAttributeOfTheCurrentColours) {
  print("x", false);
  EXPECT_EQ(testing::attribute_at(page(), 1, 1), 0x07);
  page().foreground = 20;  // blinking red
  page().background = 1;
  print("y", false);
  // Foreground 20 is 16 + 4: the 16 becomes the blink bit 0x80 and the 4 stays. With background 1
  // shifted up by four bits that makes 0x80 + 0x10 + 0x04 = 0x94.
  EXPECT_EQ(testing::attribute_at(page(), 1, 2), 0x94);
  print("\f", false);  // blanks take the current colours too
  // The far corner is outside the region but is cleared by the form feed as well, so it shows
  // which colours the blanks get.
  EXPECT_EQ(testing::attribute_at(page(), 25, 80), 0x94);
}

// print_string() and set_view_rows() do nothing while an error is pending. The smaller steps,
// put_char(), new_line() and fit_to_line(), don't look at the flag, so a caller of those has to
// check for errors itself.
TEST_F(TextScreenTest, APendingErrorStopsPrintingButNotTheLineSteps) {
  errors.pending = true;
  print("abc", true);
  screen.set_view_rows(3, 4);
  EXPECT_EQ(cursor_of(page()), (Cursor{1, 1}));
  EXPECT_EQ(page().top_row, 1);
  EXPECT_EQ(row_text(page(), 1), padded_row(""));
  screen.put_char('z');
  screen.new_line();
  EXPECT_EQ(char_at(page(), 1, 1), 'z');
  EXPECT_EQ(cursor_of(page()), (Cursor{2, 1}));
  set_cursor(page(), 2, 75);
  // 75 + 10 - 1 = 84 is past column 80, so the break is made despite the pending error.
  fit("0123456789");
  EXPECT_EQ(cursor_of(page()), (Cursor{3, 1}));
}

// ---- page copies ----------------------------------------------------------------

TEST_F(TextScreenTest, CopyIsAnOffScreenPageWithItsOwnCells) {
  print("hello", false);
  page().cursor_visible.store(1);
  const int32_t original = screen.write_page();
  const int32_t copy = screen.copy_page(original);
  // 0 stands for a failed copy; it is checked first because the lookup that follows is
  // dereferenced.
  ASSERT_NE(copy, 0);
  TextPage& c = *screen.find_page(copy);
  EXPECT_FALSE(c.is_screen_page);
  EXPECT_NE(c.cells, page().cells);
  EXPECT_EQ(row_text(c, 1), padded_row("hello"));
  EXPECT_EQ(cursor_of(c), (Cursor{1, 6}));
  EXPECT_EQ(c.palette[4].load(), 0xFFAA0000u);

  screen.select_write_page(copy);
  // The copy took over the cursor at (1,6), so the '!' continues the text there, and the original
  // must not see it.
  print("!", false);
  EXPECT_EQ(row_text(c, 1), padded_row("hello!"));
  EXPECT_EQ(row_text(*screen.find_page(original), 1), padded_row("hello"));

  // Source first, then target. The cells of the copy go back into the screen page, but its own
  // cursor is kept.
  screen.copy_cells(copy, original);
  EXPECT_EQ(row_text(*screen.find_page(original), 1), padded_row("hello!"));
  EXPECT_EQ(cursor_of(*screen.find_page(original)), (Cursor{1, 6}));  // cursors stay

  // Freeing the write page sends printing back to the display page.
  screen.free_page(copy);
  EXPECT_EQ(screen.write_page(), screen.display_page());
  EXPECT_EQ(screen.find_page(copy), nullptr);
  EXPECT_TRUE(errors.raised.empty());
}

// Freed numbers form a stack: a goes on first and b second, so b is handed out again before a.
TEST_F(TextScreenTest, FreedRecordsAreReusedLatestFirst) {
  const int32_t a = screen.copy_page(screen.write_page());
  const int32_t b = screen.copy_page(screen.write_page());
  screen.free_page(a);
  screen.free_page(b);
  EXPECT_EQ(screen.copy_page(screen.write_page()), b);
  EXPECT_EQ(screen.copy_page(screen.write_page()), a);
}

TEST_F(TextScreenTest, PageOperationsRefuseWhatTheyCannotDo) {
  const int32_t copy = screen.copy_page(screen.write_page());
  // The copy now has 24 rows against the 25 of the screen page, which is enough for copy_cells()
  // to refuse.
  screen.find_page(copy)->height = 24;  // a page of another shape
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"free a screen page", [&] { screen.free_page(screen.screen_page(1)); }},
      {"free a page that is not there", [&] { screen.free_page(4000); }},
      {"copy between shapes", [&] { screen.copy_cells(copy, screen.write_page()); }},
      {"select a reserved record", [&] { screen.select_write_page(1); }},
  };
  for (const Case& c : cases) {
    errors.pending = false;
    errors.raised.clear();
    c.call();
    EXPECT_EQ(errors.raised, std::vector<int32_t>{5}) << c.what;
  }
  // The refused free must have left the screen page in place.
  EXPECT_NE(screen.find_page(screen.screen_page(1)), nullptr);
}

TEST_F(TextScreenTest, CopyFailsQuietlyWhenMemoryRunsOut) {
  const int32_t made = [&] {
    // The failure lasts as long as this object, so it ends with the lambda and the later copy gets
    // its memory.
    AllocationFailure fail(1);
    return screen.copy_page(screen.write_page());
  }();
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(errors.raised.empty());  // the caller decides what that means
  const int32_t next = screen.copy_page(screen.write_page());
  EXPECT_NE(next, 0);  // no record was lost to the failure
  // The number right after the last screen page proves that the failed copy gave its record back.
  EXPECT_EQ(next, screen.screen_page(7) + 1);
}

// ---- the page table ---------------------------------------------------------------

TEST(PageTable, GrowsByStretchesAndFailsFatallyWithoutMemory) {
  RecordingSink errors;
  PageTable table(errors);
  TextPage* first = nullptr;
  // Uses up what is left of the first stretch, so that the next record needs new memory. Numbers
  // come out in sequence, starting after the reserved ones.
  for (int32_t i = PageTable::kReserved; i < PageTable::kStretch; ++i) {
    const int32_t number = table.take_record();
    ASSERT_EQ(number, i);
    table.record(number)->text_mode = true;
    if (first == nullptr) first = table.record(number);
  }
  {
    // The inner scope ends the failure before the retry. While it lasts, take_record() returns 0
    // and raises 502.
    AllocationFailure fail(1);
    EXPECT_EQ(table.take_record(), 0);
  }
  EXPECT_EQ(errors.raised, std::vector<int32_t>{502});
  const int32_t beyond = table.take_record();  // the next stretch, once memory is back
  // The failed try used up no number, so the second stretch starts exactly where the first one
  // ended.
  EXPECT_EQ(beyond, PageTable::kStretch);
  // Growing must leave existing records at their address, since callers hold on to pointers and
  // references to them.
  EXPECT_EQ(table.record(PageTable::kReserved), first);  // records never move
  EXPECT_EQ(table.record(0), nullptr);
  EXPECT_EQ(table.record(1), nullptr);
}

TEST(PageTable, FreeStackThatCannotGrowIsFatal) {
  RecordingSink errors;
  PageTable table(errors);
  const int32_t number = table.take_record();
  table.record(number)->text_mode = true;
  {
    // Freeing needs memory too, for the stack of free numbers. When that can't be had, error 503
    // is raised.
    AllocationFailure fail(1);
    table.free_record(number);
  }
  EXPECT_EQ(errors.raised, std::vector<int32_t>{503});
}

TEST(PageTable, FreeingTwiceStacksTheRecordOnce) {
  RecordingSink errors;
  PageTable table(errors);
  const int32_t number = table.take_record();
  table.record(number)->text_mode = true;
  table.free_record(number);
  table.free_record(number);
  // A number stacked twice would later be given to two pages at once. The two takes below confirm
  // that it comes back a single time.
  EXPECT_EQ(table.free_count(), 1);
  EXPECT_EQ(table.take_record(), number);
  EXPECT_NE(table.take_record(), number);
}

}  // namespace
}  // namespace stl2wrl
