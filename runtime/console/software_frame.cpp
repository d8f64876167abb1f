#include "runtime/console/software_frame.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "runtime/console/glyphs.h"

namespace stl2wrl {
namespace {

constexpr std::array<CellFont, 6> cell_fonts = {{
    {8, 8, 8, 8, 0, false},
    {14, 8, 14, 16, 1, false},  // the 8 x 16 glyphs less their (empty) top row
    {16, 8, 16, 16, 0, false},
    {9, 16, 8, 8, 0, true},
    {15, 16, 14, 16, 1, true},
    {17, 16, 16, 16, 0, true},
}};
constexpr std::size_t text_console_font = 2;  // font 16

constexpr uint8_t blink_bit = 0x80;         // attribute bit 7: the foreground blinks
constexpr uint32_t blink_phase_bit = 8;     // of display_pass_count: eight updates a phase
constexpr uint8_t wrap_after_position = 2;  // pending_wrap: the cursor shows on the next row

// Bottom-anchored cursors end on row h - 1, except in 16-row cells, where the
// VGA keeps them off the last row.
constexpr int cursor_bottom_row(int h) {
  return h == 16 ? 14 : h - 1;
}

// Rows `first` to `last` counted from the top; nothing when `first` is outside the cell.
CursorRows rows_from_top(int first, int last, int h) {
  if (first >= h) return {};
  return {first, std::min(last, h - 1) - first + 1};
}

CursorRows rows_at_bottom(int count, int h) {
  const int last = cursor_bottom_row(h);
  const int first = std::max(0, last - count + 1);
  return {first, last - first + 1};
}

int blink_phase(uint32_t pass_count) {
  return pass_count & blink_phase_bit ? 1 : 0;
}

}  // namespace

const CellFont& cell_font(int32_t number) {
  for (const CellFont& font : cell_fonts) {
    if (font.number == number) return font;
  }
  return cell_fonts[text_console_font];
}

CursorRows cursor_rows(int s, int e, int h) {
  if (e == 0) return s == 0 ? rows_from_top(0, 0, h) : CursorRows{};
  if (e < s) return rows_from_top(e, h - 1, h);
  if (s == e) return s <= 3 ? rows_from_top(s, s, h) : rows_at_bottom(1, h);
  if (s <= 1) return rows_from_top(s, e <= 3 ? e : h - 1, h);
  if (s == 2) {
    if (e == 3) return rows_from_top(2, 3, h);
    if (e == 4) return rows_at_bottom(3, h);
    return rows_from_top(2, h - 1, h);
  }
  if (e == s + 1) return rows_at_bottom(2, h);
  if (e == s + 2) return rows_at_bottom(3, h);
  return {h - h / 2, h / 2};  // the lower half, down to the last row
}

// What one update reads of the page and the pass count, read once so that
// every cell of the frame is judged by the same values.
struct FrameRenderer::Pass {
  const CellFont* font;
  int columns;
  int rows;
  uint32_t width;  // frame size in pixels
  uint32_t height;
  int text_blink_phase;
  int cursor_blink_phase;
  Cursor cursor;
  bool cursor_visible;
  CursorRows cursor_shape;
};

namespace {

const std::vector<uint8_t>& expanded_glyphs_8x16() {
  static const std::vector<uint8_t> glyphs = expand_glyphs(vga_glyph_rows_8x16);
  return glyphs;
}

const std::vector<uint8_t>& expanded_glyphs_8x8() {
  static const std::vector<uint8_t> glyphs = expand_glyphs(vga_glyph_rows_8x8);
  return glyphs;
}

}  // namespace

FrameRenderer::FrameRenderer(DisplayWords& words, Alert alert)
    : words_(words),
      alert_(std::move(alert)),
      glyphs_8x16_(expanded_glyphs_8x16()),
      glyphs_8x8_(expanded_glyphs_8x8()) {}

void FrameRenderer::update_software_frame(const TextPage& page) {
  if (grant_screen_lock()) render(page);
  grant_screen_lock();
  int32_t one_more = -1;
  words_.auto_display.compare_exchange_strong(one_more, 0);
}

// Grants a pending request of the program thread; true when the page is free
// to read (nobody asked for it, or the holder is already done).
bool FrameRenderer::grant_screen_lock() {
  uint32_t requested = 1;
  if (words_.screen_lock.compare_exchange_strong(requested, 2)) std::this_thread::yield();
  return words_.screen_lock.load() == 0;
}

void FrameRenderer::render(const TextPage& page) {
  // Only character pages are drawn here; a page without cells has nothing to show.
  if (!page.text_mode || page.cells == nullptr || page.width == 0 || page.height == 0) return;
  SoftwareFrame* frame = claim_frame();
  if (frame == nullptr) {
    alert_("Software frame buffer: Failed to find available frame");
    return;
  }
  frame->number.store(frame_counter_++);
  const Pass pass = read_pass(page);
  if (!shadow_still_valid(page, pass) || page_differs(page, pass)) {
    draw_changes(page, *frame, pass);
    return;
  }
  // Nothing to draw: the number stays used, so the window still sees a new update.
  last_rendered_frame_.store(frame->number.load());
  frame->state.store(FrameState::free);
}

FrameRenderer::Pass FrameRenderer::read_pass(const TextPage& page) const {
  Pass pass{};
  pass.font = &cell_font(page.font.load(std::memory_order_relaxed));
  pass.columns = page.width;
  pass.rows = page.height;
  pass.width = static_cast<uint32_t>(page.width * pass.font->width);
  pass.height = static_cast<uint32_t>(page.height * pass.font->height);
  pass.text_blink_phase = blink_phase(words_.display_pass_count.load());
  pass.cursor_blink_phase = pass.text_blink_phase;
  const int row = page.cursor_row.load(std::memory_order_relaxed);
  pass.cursor = {page.cursor_column.load(std::memory_order_relaxed) - 1, row - 1};
  if (page.pending_wrap.load(std::memory_order_relaxed) == wrap_after_position &&
      row < page.height) {
    pass.cursor = {0, row};
  }
  pass.cursor_visible = page.cursor_visible.load(std::memory_order_relaxed) != 0;
  pass.cursor_shape =
      cursor_rows(page.cursor_first_line.load(std::memory_order_relaxed),
                  page.cursor_last_line.load(std::memory_order_relaxed), pass.font->height);
  return pass;
}

// A free frame (the highest index) if there is one, else the oldest ready
// frame, moved to drawing; nullptr when every frame is taken.
SoftwareFrame* FrameRenderer::claim_frame() {
  for (;;) {  // again only when the window thread took the candidate meanwhile
    SoftwareFrame* chosen = nullptr;
    FrameState from = FrameState::free;
    for (int i = software_frame_count - 1; i >= 0 && chosen == nullptr; --i) {
      if (frames_[i].state.load() == FrameState::free) chosen = &frames_[i];
    }
    if (chosen == nullptr) {
      from = FrameState::ready;
      for (SoftwareFrame& f : frames_) {
        if (f.state.load() == FrameState::ready &&
            (chosen == nullptr || f.number.load() < chosen->number.load())) {
          chosen = &f;
        }
      }
    }
    if (chosen == nullptr) return nullptr;
    if (chosen->state.compare_exchange_strong(from, FrameState::drawing)) return chosen;
  }
}

// Updates the shadow's size and the palette copy; false when the shadow no
// longer describes what the newest frame shows.
bool FrameRenderer::shadow_still_valid(const TextPage& page, const Pass& pass) {
  const std::size_t bytes = static_cast<std::size_t>(pass.columns) * pass.rows * 2;
  if (shadow_cells_.size() != bytes) {
    shadow_cells_.assign(bytes, 0);
    shadow_valid_ = false;
  }
  // A font change keeps the cell count but not the frame size: copying the
  // old frame into the new one would read past its end.
  if (pass.width != shadow_width_ || pass.height != shadow_height_) shadow_valid_ = false;
  for (int i = 0; i < palette_size; ++i) {
    const uint32_t colour = page.palette[i].load(std::memory_order_relaxed);
    if (colour != frame_palette_[i]) {
      frame_palette_[i] = colour;
      shadow_valid_ = false;
    }
  }
  return shadow_valid_;
}

bool FrameRenderer::page_differs(const TextPage& page, const Pass& pass) const {
  if (pass.text_blink_phase != text_blink_phase_ ||
      pass.cursor_blink_phase != cursor_blink_phase_ || !(pass.cursor == cursor_cell_)) {
    return true;
  }
  for (std::size_t i = 0; i < shadow_cells_.size(); ++i) {
    if (load_cell_byte(page.cells + i) != shadow_cells_[i]) return true;
  }
  return false;
}

void FrameRenderer::draw_changes(const TextPage& page, SoftwareFrame& frame, const Pass& pass) {
  const std::size_t bytes = static_cast<std::size_t>(pass.width) * pass.height * 4;
  if (frame.capacity < bytes) {
    frame.pixels.reset();  // give the old block back before taking the larger one
    frame.pixels = std::make_unique_for_overwrite<uint32_t[]>(bytes / 4);
    frame.capacity = static_cast<uint32_t>(bytes);
  }
  frame.width = pass.width;
  frame.height = pass.height;
  if (shadow_valid_ && !copy_newest_frame(frame)) {
    alert_("Text Screen Update: Failed to locate previous frame's data for comparison");
    shadow_valid_ = false;  // so every cell is drawn below
  }
  const bool text_blink_changed = pass.text_blink_phase != text_blink_phase_;
  const bool cursor_blink_changed = pass.cursor_blink_phase != cursor_blink_phase_;
  const bool cursor_moved = !(pass.cursor == cursor_cell_);
  std::size_t at = 0;
  for (int row = 0; row < pass.rows; ++row) {
    for (int column = 0; column < pass.columns; ++column, at += 2) {
      const uint8_t character = load_cell_byte(page.cells + at);
      const uint8_t attribute = load_cell_byte(page.cells + at + 1);
      const bool is_cursor = column == pass.cursor.column && row == pass.cursor.row;
      const bool was_cursor = column == cursor_cell_.column && row == cursor_cell_.row;
      if (!shadow_valid_ || character != shadow_cells_[at] || attribute != shadow_cells_[at + 1] ||
          ((attribute & blink_bit) && text_blink_changed) || (is_cursor && cursor_blink_changed) ||
          (cursor_moved && (is_cursor || was_cursor))) {
        draw_cell(frame, pass, column, row, character, attribute);
      }
      shadow_cells_[at] = character;
      shadow_cells_[at + 1] = attribute;
    }
  }
  text_blink_phase_ = pass.text_blink_phase;
  cursor_blink_phase_ = pass.cursor_blink_phase;
  cursor_cell_ = pass.cursor;
  shadow_valid_ = true;
  shadow_width_ = pass.width;
  shadow_height_ = pass.height;
  frame.state.store(FrameState::ready);
  last_rendered_frame_.store(frame.number.load());
}

// Starts `into` as a copy of the newest finished frame; false when there is
// none of the same size.
const SoftwareFrame* FrameRenderer::newest_finished_frame() const {
  const SoftwareFrame* newest = nullptr;
  for (const SoftwareFrame& f : frames_) {
    const FrameState state = f.state.load();
    if ((state == FrameState::ready || state == FrameState::shown) &&
        (newest == nullptr || f.number.load() > newest->number.load())) {
      newest = &f;
    }
  }
  return newest;
}

bool FrameRenderer::copy_newest_frame(SoftwareFrame& into) const {
  const SoftwareFrame* newest = newest_finished_frame();
  if (newest == nullptr || newest->width != into.width || newest->height != into.height) {
    return false;
  }
  std::memcpy(into.pixels.get(), newest->pixels.get(),
              static_cast<std::size_t>(into.width) * into.height * 4);
  return true;
}

void FrameRenderer::draw_cell(SoftwareFrame& frame, const Pass& pass, int column, int row,
                              uint8_t character, uint8_t attribute) const {
  const CellFont& font = *pass.font;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool hidden = (attribute & blink_bit) && pass.text_blink_phase == 1;
  const uint32_t ink = frame_palette_[hidden ? background : foreground];
  const uint32_t paper = frame_palette_[background];
  const std::vector<uint8_t>& set = font.source_rows == 16 ? glyphs_8x16_ : glyphs_8x8_;
  const uint8_t* glyph =
      set.data() +
      (static_cast<std::size_t>(character) * font.source_rows + font.first_row) * glyph_width;
  uint32_t* cell = frame.pixels.get() + static_cast<std::size_t>(row) * font.height * frame.width +
                   static_cast<std::size_t>(column) * font.width;
  uint32_t* out = cell;
  for (int y = 0; y < font.height; ++y, out += frame.width, glyph += glyph_width) {
    for (int x = 0; x < font.width; ++x) out[x] = glyph[font.doubled ? x / 2 : x] ? ink : paper;
  }
  if (!pass.cursor_visible || pass.cursor_blink_phase != 1 || column != pass.cursor.column ||
      row != pass.cursor.row) {
    return;
  }
  const uint32_t cursor = frame_palette_[foreground];  // blinking text never hides the cursor
  for (int y = pass.cursor_shape.first; y < pass.cursor_shape.first + pass.cursor_shape.count;
       ++y) {
    std::fill_n(cell + static_cast<std::size_t>(y) * frame.width, font.width, cursor);
  }
}

FrameRenderer::Taken FrameRenderer::take_newest_frame() {
  for (;;) {  // again only when the display thread reused the candidate meanwhile
    SoftwareFrame* current = nullptr;
    for (SoftwareFrame& f : frames_) {
      if (f.state.load() == FrameState::shown) current = &f;
    }
    uint64_t newest_number = current ? current->number.load() : 0;
    SoftwareFrame* newest = nullptr;
    for (SoftwareFrame& f : frames_) {
      const uint64_t number = f.number.load();
      if (f.state.load() == FrameState::ready && number > newest_number) {
        newest = &f;
        newest_number = number;
      }
    }
    if (newest == nullptr) return {current, false};
    FrameState expected = FrameState::ready;
    if (!newest->state.compare_exchange_strong(expected, FrameState::shown)) continue;
    newest_number = newest->number.load();  // it may have been redrawn, only ever newer
    if (current != nullptr) current->state.store(FrameState::free);
    for (SoftwareFrame& f : frames_) {
      // Hold an older ready frame as shown while judging it, so that the display
      // thread cannot redraw it between the look at its number and its release.
      expected = FrameState::ready;
      if (&f == newest || !f.state.compare_exchange_strong(expected, FrameState::shown)) continue;
      f.state.store(f.number.load() < newest_number ? FrameState::free : FrameState::ready);
    }
    return {newest, true};
  }
}

void write_frame_ppm(const SoftwareFrame& frame, std::ostream& out) {
  out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
  std::vector<char> line(static_cast<std::size_t>(frame.width) * 3);
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint32_t* pixel = frame.pixels.get() + static_cast<std::size_t>(y) * frame.width;
    for (uint32_t x = 0; x < frame.width; ++x) {
      line[x * 3] = static_cast<char>(pixel[x] >> 16);
      line[x * 3 + 1] = static_cast<char>(pixel[x] >> 8);
      line[x * 3 + 2] = static_cast<char>(pixel[x]);
    }
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

}  // namespace stl2wrl
