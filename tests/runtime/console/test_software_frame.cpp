/*
 * Checks the software renderer that turns a text page into 32-bit pixels, along with the glyph and
 * palette tables it draws from and the PPM writer that saves a frame. The tests edit cell bytes,
 * cursor words, palette or font on a shared page, run an update and take the newest frame, then
 * compare pixels as small pictures of '#' and '.'. Nothing tells the renderer what was edited: it
 * has to find the change itself. Frames go from free to ready to shown and back to free, so
 * several tests depend on the exact order of updates and takes. The last test runs drawing and
 * taking on two threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/console/glyphs.h"
#include "runtime/console/palette.h"
#include "runtime/console/software_frame.h"
#include "runtime/frame/frame_file.h"

namespace stl2wrl {
namespace {

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t blue = 0xFF0000AA;
constexpr uint32_t light_grey = 0xFFAAAAAA;
constexpr uint32_t yellow = 0xFFFFFF55;
constexpr uint32_t cursor_phase = 8;  // a display_pass_count in the visible phase

using Picture = std::vector<std::string>;

// The VGA 'A' as the ROM draws it, written out independently of the tables.
const Picture letter_a_8x16 = {
    "........", "........", "...#....", "..###...", ".##.##..", "##...##.", "##...##.", "#######.",
    "##...##.", "##...##.", "##...##.", "##...##.", "........", "........", "........", "........",
};
const Picture letter_a_8x8 = {
    "..##....", ".####...", "##..##..", "##..##..", "######..", "##..##..", "##..##..", "........",
};

Picture blank_cell(int width, int height) {
  return Picture(height, std::string(width, '.'));
}

// Takes the picture by value, so the caller's copy stays as it was. `first + count` must not pass
// the picture's height, and a count of 0 returns the picture unchanged.
Picture with_rows(Picture picture, int first, int count, char mark) {
  for (int y = first; y < first + count; ++y) picture[y].assign(picture[y].size(), mark);
  return picture;
}

// Doubles the columns and leaves the rows alone: "..#" becomes "....##". That is the shape
// expected of the 16-pixel-wide fonts, which keep the height of their narrow counterparts.
Picture doubled(const Picture& picture) {
  Picture out;
  for (const std::string& row : picture) {
    std::string wide;
    for (char c : row) wide += std::string(2, c);
    out.push_back(wide);
  }
  return out;
}

// Copies the pixels out, so the result stays valid for comparison after the renderer reuses the
// frame's buffer. It reads width x height pixels with no gap between rows.
std::vector<uint32_t> snapshot(const SoftwareFrame& frame) {
  return {frame.pixels.get(), frame.pixels.get() + std::size_t(frame.width) * frame.height};
}

// A page of 80 x 25 blank cells (character 32, attribute 7) with the text
// console's defaults, and a renderer that records its alerts.
class SoftwareFrameTest : public ::testing::Test {
 protected:
  // The renderer is given `words` itself, not a copy of its values: tests later store into it and
  // read back what an update changed there. Alerts land in a vector, so a test can check both
  // their text and their number.
  SoftwareFrameTest()
      : renderer(words, [this](std::string_view text) { alerts.emplace_back(text); }) {
    page.text_mode = true;
    page.width = 80;
    page.height = 25;
    // Two bytes per cell: the character at the even offset, its attribute right after it.
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 7;
    }
    page.cells = cells.data();
    // The palette entries are atomics, so they are filled one at a time. These 16 cover the
    // colours a cell attribute can name.
    for (int i = 0; i < 16; ++i) page.palette[i].store(default_palette[i]);
  }

  // Writes straight into the cell bytes without a word to the renderer. Column 2, row 1 gives (0 *
  // 80 + 1) * 2 = byte 2 for the character and byte 3 for the attribute.
  void put(int column, int row, uint8_t character, uint8_t attribute) {  // 1-based
    const std::size_t at = (std::size_t(row - 1) * page.width + column - 1) * 2;
    cells[at] = character;
    cells[at + 1] = attribute;
  }

  // The position is 1-based, as in put(), while picture() counts cells from 0. Shape and pending
  // wrap are left as they are, so a test sets those separately.
  void show_cursor(int column, int row) {
    page.cursor_visible.store(1);
    page.cursor_column.store(int16_t(column));
    page.cursor_row.store(int16_t(row));
  }

  // One display update at `pass_count`, then what the window would take.
  FrameRenderer::Taken update(uint32_t pass_count = 0) {
    // The pass count has to be stored before the update, because it decides whether the cursor and
    // blinking text are in their visible phase.
    words.display_pass_count.store(pass_count);
    renderer.update_software_frame(page);
    return renderer.take_newest_frame();
  }

  // The cell's pixels: '#' for `ink`, '.' for `paper`, '?' for anything else.
  static Picture picture(const SoftwareFrame& frame, int column, int row, uint32_t ink,
                         uint32_t paper = black, int width = 8, int height = 16) {
    Picture out;
    for (int y = 0; y < height; ++y) {
      std::string line;
      for (int x = 0; x < width; ++x) {
        // Cell origin plus offset inside the cell: for an 8 x 16 cell at column 4, row 2 of a
        // 640-wide frame, the top left pixel is 32 * 640 + 32 = 20512.
        const uint32_t p =
            frame.pixels[std::size_t(row * height + y) * frame.width + column * width + x];
        // A third mark for unexpected colours makes a wrongly coloured pixel fail the comparison;
        // it can't pass for paper.
        line += p == ink ? '#' : p == paper ? '.' : '?';
      }
      out.push_back(line);
    }
    return out;
  }

  // Every pixel outside the cell at (column, row) equals `before`.
  static bool only_cells_differ(const SoftwareFrame& frame, const std::vector<uint32_t>& before,
                                std::vector<std::pair<int, int>> allowed) {
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        // The cell size is fixed at 8 x 16 here, so this helper suits the default font and no
        // other. `before` must come from a frame of the same size.
        const std::pair<int, int> cell{int(x / 8), int(y / 16)};
        // Allowed cells are skipped, not required to differ; their content needs a picture() check
        // of its own.
        if (std::find(allowed.begin(), allowed.end(), cell) != allowed.end()) continue;
        if (frame.pixels[y * frame.width + x] != before[y * frame.width + x]) return false;
      }
    }
    return true;
  }

  DisplayWords words;
  std::vector<std::string> alerts;
  // 80 * 25 * 2 = 4000 bytes. `page.cells` points into this vector, so it must not be resized
  // after the constructor has run.
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  TextPage page;
  // Declared last because members are built in order of declaration, and its constructor is handed
  // `words`. It is also destroyed first, before the alert list its callback writes to.
  FrameRenderer renderer;
};

// 256 glyphs of 8 x 16 pixels take 256 * 128 = 32768 bytes, and of 8 x 8 pixels 256 * 64 = 16384.
// The size is asserted first because the loop then indexes the set directly.
TEST(Glyphs, ExpandToOneBytePerPixel) {
  const std::vector<uint8_t> set = expand_glyphs(vga_glyph_rows_8x16);
  ASSERT_EQ(set.size(), 32768u);
  EXPECT_EQ(expand_glyphs(vga_glyph_rows_8x8).size(), 16384u);
  Picture a;
  for (int y = 0; y < 16; ++y) {
    std::string line;
    for (int x = 0; x < 8; ++x) {
      // Each glyph fills 128 bytes in a row, so 'A' (0x41 = 65) starts at 65 * 128 = 8320. A byte
      // is either 255 for ink or 0 for paper.
      const uint8_t p = set[0x41 * 128 + y * 8 + x];
      line += p == 255 ? '#' : p == 0 ? '.' : '?';
    }
    a.push_back(line);
  }
  EXPECT_EQ(a, letter_a_8x16);
}

TEST(Palette, DefaultTable) {
  const std::array<uint32_t, 16> text_colours = {
      0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
      0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
      0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
  };
  for (int i = 0; i < 16; ++i) EXPECT_EQ(default_palette[i], text_colours[i]) << "index " << i;
  // Samples from beyond the 16 text colours, including the last entries of the table, which are
  // opaque black.
  const std::vector<std::pair<int, uint32_t>> known = {
      {16, 0xFF000000},  {31, 0xFFFFFFFF},  {32, 0xFF0000FF},  {36, 0xFFFF00FF},  {40, 0xFFFF0000},
      {44, 0xFFFFFF00},  {48, 0xFF00FF00},  {52, 0xFF00FFFF},  {55, 0xFF0041FF},  {56, 0xFF7D7DFF},
      {104, 0xFF000071}, {176, 0xFF000041}, {247, 0xFF2D3141}, {248, 0xFF000000}, {255, 0xFF000000},
  };
  for (auto [index, colour] : known) {
    EXPECT_EQ(default_palette[index], colour) << "index " << index;
  }
  // VGA levels run from 0 to 63 and are stretched to 0 to 255 with rounding: 21 * 255 / 63 is
  // exactly 85 = 0x55, and 42 gives 170 = 0xAA.
  EXPECT_EQ(scale_vga_level(0x15), 0x55u);
  EXPECT_EQ(scale_vga_level(0x2A), 0xAAu);
  EXPECT_EQ(scale_vga_level(0x10), 0x41u);  // 64.76 rounds up
  EXPECT_EQ(scale_vga_level(0x0B), 0x2Du);  // 44.52 rounds up
}

// 80 columns of 8 pixels and 25 rows of 16 give 640 x 400. A blank has attribute 7 but no ink, so
// the light grey foreground must not show up anywhere.
TEST_F(SoftwareFrameTest, BlankPageRendersBlack) {
  const FrameRenderer::Taken taken = update();
  ASSERT_NE(taken.frame, nullptr);
  EXPECT_TRUE(taken.is_new);
  const SoftwareFrame& frame = *taken.frame;
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 400u);
  // Capacity counts bytes, not pixels: four for each one.
  EXPECT_EQ(frame.capacity, 640u * 400 * 4);
  EXPECT_EQ(frame.number.load(), 1u);
  EXPECT_EQ(renderer.last_rendered_frame(), 1u);
  for (uint32_t p : snapshot(frame)) ASSERT_EQ(p, black);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(SoftwareFrameTest, LetterChangesOnlyItsCell) {
  const std::vector<uint32_t> before = snapshot(*update().frame);
  put(1, 1, 'A', 7);
  const FrameRenderer::Taken taken = update();
  ASSERT_TRUE(taken.is_new);
  EXPECT_EQ(picture(*taken.frame, 0, 0, light_grey), letter_a_8x16);
  EXPECT_TRUE(only_cells_differ(*taken.frame, before, {{0, 0}}));
}

TEST_F(SoftwareFrameTest, UnchangedPageMakesNoFrame) {
  // The first update must come before the comparison, since with no earlier frame there is nothing
  // to find unchanged.
  SoftwareFrame* shown = update().frame;
  const FrameRenderer::Taken again = update();
  EXPECT_FALSE(again.is_new);
  EXPECT_EQ(again.frame, shown);
  // The frame taken for the update went back to free with its number used.
  EXPECT_EQ(renderer.last_rendered_frame(), 2u);
  int free_frames = 0;
  for (int i = 0; i < software_frame_count; ++i) {
    free_frames += renderer.frame(i).state.load() == FrameState::free;
  }
  // Of the three frames one is still shown, so the other two must be free. A frame left in another
  // state here would be lost to later updates.
  EXPECT_EQ(free_frames, 2);
  put(1, 1, 'A', 7);
  // Number 2 was spent on the update that found no change, so this frame is 3. Numbers may have
  // gaps but don't repeat.
  EXPECT_EQ(update().frame->number.load(), 3u);
}

// The request works once: the update after it makes a frame even though no cell changed, and the
// next one compares again and makes none.
TEST_F(SoftwareFrameTest, RedrawAllMakesAFrameOfAnUnchangedPage) {
  update();
  renderer.redraw_all();
  const FrameRenderer::Taken taken = update();
  EXPECT_TRUE(taken.is_new);
  EXPECT_EQ(taken.frame->number.load(), 2u);
  EXPECT_FALSE(update().is_new);  // and only that once
}

TEST_F(SoftwareFrameTest, CursorBlinksInPhasesOfEightUpdates) {
  show_cursor(1, 1);
  const Picture line_on_row_14 = with_rows(blank_cell(8, 16), 14, 1, '#');
  // 32 updates cover four phases: 0 to 7 hidden, 8 to 15 visible, 16 to 23 hidden and 24 to 31
  // visible. Pass 0 gives a new frame because it is the first one.
  for (uint32_t pass = 0; pass < 32; ++pass) {
    const FrameRenderer::Taken taken = update(pass);
    const bool visible = pass & 8;
    // A new frame only when the phase turns; in between the page is unchanged.
    EXPECT_EQ(taken.is_new, pass % 8 == 0) << "pass " << pass;
    EXPECT_EQ(picture(*taken.frame, 0, 0, light_grey), visible ? line_on_row_14 : blank_cell(8, 16))
        << "pass " << pass;
  }
}

// Both updates use the same pass count, so the blink phase can't be what causes the new frame. The
// old cell must lose its line as the new one gains it.
TEST_F(SoftwareFrameTest, MovingTheCursorRedrawsOldAndNewCell) {
  show_cursor(1, 1);
  const std::vector<uint32_t> before = snapshot(*update(cursor_phase).frame);
  show_cursor(5, 3);
  const FrameRenderer::Taken taken = update(cursor_phase);
  ASSERT_TRUE(taken.is_new);
  EXPECT_EQ(picture(*taken.frame, 0, 0, light_grey), blank_cell(8, 16));
  EXPECT_EQ(picture(*taken.frame, 4, 2, light_grey), with_rows(blank_cell(8, 16), 14, 1, '#'));
  EXPECT_TRUE(only_cells_differ(*taken.frame, before, {{0, 0}, {4, 2}}));
}

// Attribute 0x97 is the blink bit 0x80, background 1 and foreground 7. In the hidden phase the
// letter goes but its blue background stays, which is why the expected cell is blank ink on blue.
TEST_F(SoftwareFrameTest, BlinkingTextHidesWhileTheCursorShows) {
  put(1, 1, 'A', 0x97);  // light grey on blue, blinking
  put(2, 1, 'A', 0x17);  // the same without blinking
  show_cursor(3, 1);
  const Picture blue_cell = blank_cell(8, 16);
  const Picture cursor_cell = with_rows(blank_cell(8, 16), 14, 1, '#');
  for (uint32_t pass : {0u, 8u, 16u}) {
    const SoftwareFrame& frame = *update(pass).frame;
    const bool hidden = pass == 8;
    EXPECT_EQ(picture(frame, 0, 0, light_grey, blue), hidden ? blue_cell : letter_a_8x16)
        << "pass " << pass;
    EXPECT_EQ(picture(frame, 1, 0, light_grey, blue), letter_a_8x16) << "pass " << pass;
    EXPECT_EQ(picture(frame, 2, 0, light_grey), hidden ? cursor_cell : blank_cell(8, 16))
        << "pass " << pass;
  }
}

TEST_F(SoftwareFrameTest, CursorCellFollowsPendingWrap) {
  struct Case {
    uint8_t pending_wrap;
    int column, row;                 // 1-based cursor position
    uint32_t cell_column, cell_row;  // 0-based cell expected to show it
  };
  const Case cases[] = {
      {0, 80, 1, 79, 0},    // plain position
      {1, 80, 1, 79, 0},    // owed after a print: stays on the last column
      {2, 80, 1, 0, 1},     // owed after positioning: start of the next row
      {2, 80, 25, 79, 24},  // no next row to move to
      {2, 1, 10, 0, 10},
  };
  for (const Case& c : cases) {
    show_cursor(c.column, c.row);
    page.pending_wrap.store(c.pending_wrap);
    const SoftwareFrame& frame = *update(cursor_phase).frame;
    // Each case moves the cursor, so the old cell must be clean again.
    std::vector<std::pair<uint32_t, uint32_t>> lit;
    // The scan goes row by row from the top, so the first lit pixel is the left end of the cursor
    // line and the last is its right end.
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        if (frame.pixels[y * frame.width + x] != black) lit.emplace_back(x, y);
      }
    }
    // One cursor line is 8 pixels wide; a line left behind in an old cell would make it 16. This
    // must be an ASSERT, because front() and back() below need a non-empty list.
    ASSERT_EQ(lit.size(), 8u) << "pending_wrap " << int(c.pending_wrap) << " at " << c.column << ","
                              << c.row;
    // For cell (0, 1) the line runs from pixel (0, 30) to (7, 30), as 1 * 16 + 14 = 30.
    EXPECT_EQ(lit.front(), std::make_pair(c.cell_column * 8, c.cell_row * 16 + 14));
    EXPECT_EQ(lit.back(), std::make_pair(c.cell_column * 8 + 7, c.cell_row * 16 + 14));
  }
}

TEST(CursorRows, Shapes) {
  struct Case {
    int s, e, h;
    int first, count;
  };
  // The same pair of lines lands on different rows as the cell height changes: 5 to 5 is row 14 of
  // a 16-row cell but row 7 of an 8-row one. In these cases first + count stays within the height,
  // so painting can't run into the cell below.
  const Case cases[] = {
      {4, 4, 16, 14, 1},  // the page default: one line on row 14
      {6, 7, 16, 13, 2},  {0, 15, 16, 0, 16}, {12, 0, 16, 0, 0}, {0, 0, 16, 0, 1},
      {9, 3, 16, 3, 13},   // end above start: from the end to the bottom
      {20, 18, 16, 0, 0},  // ... unless the end is outside the cell
      {2, 2, 16, 2, 1},   {5, 5, 16, 14, 1},  {5, 5, 8, 7, 1},   {1, 3, 16, 1, 3},
      {1, 9, 16, 1, 15},  {0, 5, 14, 0, 14},  {2, 3, 16, 2, 2},  {2, 4, 16, 12, 3},
      {2, 4, 14, 11, 3},  {2, 8, 16, 2, 14},  {3, 4, 8, 6, 2},   {11, 13, 16, 12, 3},
      {3, 9, 16, 8, 8},  // the lower half
      {3, 9, 14, 7, 7},   {10, 250, 8, 4, 4},
  };
  for (const Case& c : cases) {
    const CursorRows rows = cursor_rows(c.s, c.e, c.h);
    // With no rows to paint, the first row has no meaning and isn't compared.
    if (c.count == 0) {
      EXPECT_EQ(rows.count, 0) << "s=" << c.s << " e=" << c.e << " h=" << c.h;
      continue;
    }
    EXPECT_EQ(rows.first, c.first) << "s=" << c.s << " e=" << c.e << " h=" << c.h;
    EXPECT_EQ(rows.count, c.count) << "s=" << c.s << " e=" << c.e << " h=" << c.h;
  }
}

TEST_F(SoftwareFrameTest, CursorShapeIsPaintedOnItsRows) {
  struct Case {
    uint8_t s, e;
    int first, count;
  };
  const Case cases[] = {{6, 7, 13, 2}, {0, 15, 0, 16}, {12, 0, 0, 0}};
  int column = 1;
  for (const Case& c : cases) {
    // The shape is stored before the cursor moves, so the cell drawn by the next update already
    // has it.
    page.cursor_first_line.store(c.s);
    page.cursor_last_line.store(c.e);
    show_cursor(column, 1);  // a new cell each time, so it is redrawn
    const SoftwareFrame& frame = *update(cursor_phase).frame;
    EXPECT_EQ(picture(frame, column - 1, 0, light_grey),
              with_rows(blank_cell(8, 16), c.first, c.count, '#'))
        << "s=" << int(c.s) << " e=" << int(c.e);
    ++column;
  }
}

TEST_F(SoftwareFrameTest, FontsSizeTheFrameAndDrawTheirGlyphs) {
  put(1, 1, 'A', 7);
  // The 14-row 'A' is the 16-row one without its first and last row, both of which are blank.
  const Picture a_14(letter_a_8x16.begin() + 1, letter_a_8x16.begin() + 15);
  struct Case {
    int32_t font;
    uint32_t width, height;  // of one cell
    Picture a;
  };
  const Case cases[] = {
      {8, 8, 8, letter_a_8x8},     {14, 8, 14, a_14},
      {16, 8, 16, letter_a_8x16},  {9, 16, 8, doubled(letter_a_8x8)},
      {15, 16, 14, doubled(a_14)}, {17, 16, 16, doubled(letter_a_8x16)},
      {99, 8, 16, letter_a_8x16},  // not a font: drawn with the console's own
      {16, 8, 16, letter_a_8x16},
  };
  for (const Case& c : cases) {
    // A font change alone must resize the frame and redraw it; no cell is edited and no redraw is
    // requested. Font 17, for example, needs 80 * 16 = 1280 by 25 * 16 = 400 pixels.
    page.font.store(c.font);
    const SoftwareFrame& frame = *update().frame;
    ASSERT_EQ(frame.width, 80 * c.width) << "font " << c.font;
    ASSERT_EQ(frame.height, 25 * c.height) << "font " << c.font;
    EXPECT_EQ(picture(frame, 0, 0, light_grey, black, c.width, c.height), c.a) << "font " << c.font;
    // The far corner cell is checked as well, so a wrong row length that still leaves the first
    // cell right would show.
    EXPECT_EQ(picture(frame, 79, 24, light_grey, black, c.width, c.height),
              blank_cell(c.width, c.height))
        << "font " << c.font;
  }
  EXPECT_TRUE(alerts.empty());
}

// No cell byte changes here. Comparing cells alone would find nothing to draw, so the far corner,
// which holds a plain blank, must also take the new background.
TEST_F(SoftwareFrameTest, PaletteChangeRedrawsEveryCell) {
  put(1, 1, 'A', 7);
  update();
  page.palette[0].store(0xFF123456);
  const FrameRenderer::Taken taken = update();
  ASSERT_TRUE(taken.is_new);
  EXPECT_EQ(picture(*taken.frame, 0, 0, light_grey, 0xFF123456), letter_a_8x16);
  EXPECT_EQ(picture(*taken.frame, 79, 24, light_grey, 0xFF123456), blank_cell(8, 16));
}

TEST_F(SoftwareFrameTest, FrameChoiceWithoutAFreeFrame) {
  update();  // #1, shown
  put(1, 1, 'B', 7);
  renderer.update_software_frame(page);  // #2, ready
  put(2, 1, 'C', 7);
  renderer.update_software_frame(page);  // #3, ready
  // Free frames go highest index first.
  ASSERT_EQ(renderer.frame(2).state.load(), FrameState::shown);
  ASSERT_EQ(renderer.frame(1).number.load(), 2u);
  ASSERT_EQ(renderer.frame(0).number.load(), 3u);

  // None free: the oldest ready frame is redrawn, starting from the newest.
  put(3, 1, 'A', 7);
  renderer.update_software_frame(page);
  EXPECT_EQ(renderer.frame(1).number.load(), 4u);
  EXPECT_EQ(renderer.frame(1).state.load(), FrameState::ready);
  EXPECT_EQ(renderer.frame(0).state.load(), FrameState::ready);
  // Makes sure frame 0 really shows the 'C', otherwise the comparison below could pass on two
  // blank cells.
  ASSERT_NE(picture(renderer.frame(0), 1, 0, light_grey), blank_cell(8, 16));
  // Frame 1 last held #2, drawn before the 'C' was put. Its column 1 can match only if the content
  // of #3 was carried over.
  for (int column : {0, 1}) {
    EXPECT_EQ(picture(renderer.frame(1), column, 0, light_grey),
              picture(renderer.frame(0), column, 0, light_grey));
  }
  EXPECT_EQ(picture(renderer.frame(1), 2, 0, light_grey), letter_a_8x16);

  // Showing #4 frees every older frame.
  const FrameRenderer::Taken taken = renderer.take_newest_frame();
  EXPECT_EQ(taken.frame, &renderer.frame(1));
  EXPECT_TRUE(taken.is_new);
  EXPECT_EQ(renderer.frame(0).state.load(), FrameState::free);
  EXPECT_EQ(renderer.frame(2).state.load(), FrameState::free);
  EXPECT_EQ(renderer.take_newest_frame().is_new, false);
  EXPECT_TRUE(alerts.empty());
}

// Marks all frames as shown, leaving neither a free nor a ready one. The update must give up with
// an alert, touch no frame state and use no number, unlike an update that finds the page
// unchanged.
TEST_F(SoftwareFrameTest, NoFrameToDrawInRaisesAlert) {
  update();
  for (int i = 0; i < software_frame_count; ++i) renderer.frame(i).state.store(FrameState::shown);
  put(1, 1, 'A', 7);
  renderer.update_software_frame(page);
  EXPECT_EQ(alerts,
            std::vector<std::string>{"Software frame buffer: Failed to find available frame"});
  EXPECT_EQ(renderer.last_rendered_frame(), 1u);
  for (int i = 0; i < software_frame_count; ++i) {
    EXPECT_EQ(renderer.frame(i).state.load(), FrameState::shown);
  }
}

TEST_F(SoftwareFrameTest, LostPreviousFrameIsRedrawnInFull) {
  update();  // #1 in frame 2: blank
  put(1, 1, 'A', 7);
  SoftwareFrame* with_a = update().frame;  // #2 in frame 1; frame 2 freed, still blank
  with_a->state.store(FrameState::free);   // nothing finished is left to copy from
  put(2, 1, 'A', 7);
  renderer.update_software_frame(page);
  EXPECT_EQ(alerts,
            std::vector<std::string>{
                "Text Screen Update: Failed to locate previous frame's data for comparison"});
  const FrameRenderer::Taken taken = renderer.take_newest_frame();
  ASSERT_NE(taken.frame, nullptr);
  // This 'A' was put before the last update, and the frame left over from #1 is blank there.
  // Drawing just the latest change would leave the cell empty, so seeing it proves the full
  // redraw.
  EXPECT_EQ(picture(*taken.frame, 0, 0, light_grey), letter_a_8x16);
  EXPECT_EQ(picture(*taken.frame, 1, 0, light_grey), letter_a_8x16);
}

// An update that finds the lock at 1 draws nothing, yet still leaves 2 in the lock word and turns
// auto_display from -1 to 0. With the lock at 0 it draws and leaves an auto_display of 1 alone.
TEST_F(SoftwareFrameTest, ScreenLockAndAutoDisplay) {
  words.screen_lock.store(1);
  words.auto_display.store(-1);
  EXPECT_EQ(update().frame, nullptr);  // held by the program thread: no frame
  EXPECT_EQ(words.screen_lock.load(), 2u);
  EXPECT_EQ(words.auto_display.load(), 0);
  words.screen_lock.store(0);
  words.auto_display.store(1);
  EXPECT_NE(update().frame, nullptr);
  EXPECT_EQ(words.auto_display.load(), 1);
}

TEST_F(SoftwareFrameTest, PpmHoldsRgbRowsFromTheTop) {
  put(1, 1, 'A', 0x1E);  // yellow on blue
  const SoftwareFrame& frame = *update().frame;
  std::ostringstream out;
  write_frame_ppm(frame, out);
  const std::string ppm = out.str();
  const std::string header = "P6\n640 400\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 640 * 400 * 3);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  // Three bytes per pixel after the header: pixel (3, 2) starts at (2 * 640 + 3) * 3 = 3849 bytes
  // into the data.
  auto rgb = [&](int x, int y) { return ppm.substr(header.size() + (y * 640 + x) * 3, 3); };
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(rgb(0, 0), std::string("\x00\x00\xAA", 3));
  EXPECT_EQ(rgb(3, 2), std::string("\xFF\xFF\x55", 3));  // the apex of the A
  EXPECT_EQ(rgb(8, 0), std::string("\x00\x00\x00", 3));

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("frame_" + std::to_string(::getpid()) + ".ppm");
  // The process id in the name keeps test runs at the same time from writing over each other's
  // file.
  ASSERT_TRUE(save_frame_ppm(frame, path.string()));
  // Read in binary mode so that no line-end translation alters the pixel bytes.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ppm);
  in.close();  // Windows removes no file that is open
  std::filesystem::remove(path);
  EXPECT_FALSE(save_frame_ppm(frame, "/nonexistent-folder/frame.ppm"));
}

// The display thread draws while the window thread takes frames: a frame is
// never drawn while shown (ThreadSanitizer sees any overlap), shown numbers only
// grow, and the last frame holds the last page.
TEST_F(SoftwareFrameTest, HandOffBetweenThreads) {
  constexpr int updates = 300;
  std::atomic<bool> done{false};
  std::thread display([&] {
    for (int i = 1; i <= updates; ++i) {
      // Changes the first character on each pass, '1', '2' and so on. No update finds the page
      // unchanged, so each one should make a frame.
      store_cell_byte(cells.data(), uint8_t('0' + i % 10));
      words.display_pass_count.store(uint32_t(i));
      renderer.update_software_frame(page);
    }
    done.store(true);
  });
  uint64_t last_shown = 0;
  bool ordered = true, clean = true;
  while (!done.load()) {
    const FrameRenderer::Taken taken = renderer.take_newest_frame();
    // The window side may ask before the first frame is finished.
    if (!taken.frame) continue;
    const uint64_t number = taken.frame->number.load();
    // A new frame may skip numbers, as from 5 to 7, but must not go back; one that isn't new must
    // carry the number seen last.
    ordered = ordered && number >= last_shown && (taken.is_new || number == last_shown);
    last_shown = number;
    for (uint32_t p : snapshot(*taken.frame)) clean = clean && (p == black || p == light_grey);
  }
  // The loop can end before the final frame was taken, so one more take follows the join.
  display.join();
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(clean);
  const FrameRenderer::Taken last = renderer.take_newest_frame();
  ASSERT_NE(last.frame, nullptr);
  EXPECT_EQ(last.frame->number.load(), renderer.last_rendered_frame());
  const Picture zero = picture(*last.frame, 0, 0, light_grey);
  const std::vector<uint8_t> set = expand_glyphs(vga_glyph_rows_8x16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // 300 updates end on digit '0', whose glyph starts at 48 * 128 = 6144 in the expanded set.
      EXPECT_EQ(zero[y][x] == '#', set[('0' + updates % 10) * 128 + y * 8 + x] == 255);
    }
  }
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace stl2wrl
