#pragma once
// The software half of the screen: the display thread renders the display
// page into one of three 32-bit pixel frames, redrawing only the cells that
// changed, and the window thread takes the newest finished frame to show.
// The two threads hand frames over through the frames' state words alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/palette.h"
#include "runtime/console/text_page.h"
#include "runtime/console/console_words.h"

namespace stl2wrl {

enum class FrameState : uint32_t {
  free = 1,     // may be chosen for drawing
  drawing = 2,  // owned by the display thread
  ready = 3,    // finished, not yet shown
  shown = 4,    // owned by the window thread
};

struct SoftwareFrame {
  // Both threads move it; a move is a compare-and-swap so that a frame is
  // never claimed by both sides at once.
  std::atomic<FrameState> state{FrameState::free};
  // Written by the display thread when it claims the frame; the window thread
  // reads the numbers of ready frames to pick the newest.
  std::atomic<uint64_t> number{0};
  // The rest belongs to whichever thread holds the frame (drawing or shown).
  std::unique_ptr<uint32_t[]> pixels;  // width * height colours, rows from the top
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t capacity = 0;  // bytes in pixels
};

// One frame shown, one ready, one being drawn: the display thread never waits.
constexpr int software_frame_count = 3;

// A character-cell font: the cell size and where its glyphs come from.
struct CellFont {
  int32_t number;
  int width;
  int height;
  int source_rows;  // 16: the 8 x 16 set, 8: the 8 x 8 set
  int first_row;    // source rows skipped at the top of each glyph
  bool doubled;     // each source pixel drawn twice side by side
};
// The font of that number; any other number draws with font 16, the text
// console's own, rather than with no font at all.
const CellFont& cell_font(int32_t number);

// The pixel rows of a cell that the cursor covers: `count` rows from `first`.
struct CursorRows {
  int first = 0;
  int count = 0;
};
// The cursor of shape start `first_line`, end `last_line` in a cell of
// `font_height` rows, after the VGA's own reading of the two lines.
CursorRows cursor_rows(int first_line, int last_line, int font_height);

// Owns the three frames and everything the display thread remembers between
// updates. One display thread calls update_software_frame; one window thread
// calls take_newest_frame.
class FrameRenderer {
 public:
  using Alert = std::function<void(std::string_view)>;

  // `alert` shows an internal failure to the user and returns when it is closed.
  FrameRenderer(DisplayWords& words, Alert alert);
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // Display thread: renders `page` into a frame if anything visible changed,
  // honouring screen_lock and auto_display.
  void update_software_frame(const TextPage& page);

  // Window thread: the newest finished frame, now in state shown, and whether
  // it differs from the one shown before; older finished frames are freed.
  // {nullptr, false} when no frame has been finished yet.
  struct Taken {
    SoftwareFrame* frame = nullptr;
    bool is_new = false;
  };
  Taken take_newest_frame();

  // Display thread: the next update draws every cell, changed or not.
  void redraw_all() { shadow_valid_ = false; }

  // The finished frame (ready or shown) with the highest number, or nullptr.
  const SoftwareFrame* newest_finished_frame() const;

  // The number of the frame the last update finished or released.
  uint64_t last_rendered_frame() const { return last_rendered_frame_.load(); }

  // Hosts and tests look at frames directly; index 0 to 2.
  SoftwareFrame& frame(int index) { return frames_[index]; }
  const SoftwareFrame& frame(int index) const { return frames_[index]; }

 private:
  struct Cursor {
    int column = -1;  // 0-based cell, (-1, -1) before the first frame
    int row = -1;
    bool operator==(const Cursor&) const = default;
  };
  struct Pass;

  bool grant_screen_lock();
  void render(const TextPage& page);
  Pass read_pass(const TextPage& page) const;
  SoftwareFrame* claim_frame();
  bool shadow_still_valid(const TextPage& page, const Pass& pass);
  bool page_differs(const TextPage& page, const Pass& pass) const;
  void draw_changes(const TextPage& page, SoftwareFrame& frame, const Pass& pass);
  bool copy_newest_frame(SoftwareFrame& into) const;
  void draw_cell(SoftwareFrame& frame, const Pass& pass, int column, int row, uint8_t character,
                 uint8_t attribute) const;

  DisplayWords& words_;
  Alert alert_;
  std::array<SoftwareFrame, software_frame_count> frames_;

  // Working glyph tables: one byte per pixel, 0 or 255. The same for every
  // renderer, so expanded once for the process.
  const std::vector<uint8_t>& glyphs_8x16_;
  const std::vector<uint8_t>& glyphs_8x8_;

  uint64_t frame_counter_ = 1;                                   // display thread only
  std::atomic<uint64_t> last_rendered_frame_{0};                 // the window thread compares it
  std::vector<uint8_t> shadow_cells_ = std::vector<uint8_t>(1);  // 1: the first update resizes
  Palette frame_palette_{};
  bool shadow_valid_ = false;
  uint32_t shadow_width_ = 0;  // pixel size of the frame the shadow describes
  uint32_t shadow_height_ = 0;
  int text_blink_phase_ = 0;
  int cursor_blink_phase_ = 0;
  Cursor cursor_cell_;
};

// A frame as a binary PPM: "P6", width, height, 255, then red, green, blue
// for each pixel from the top-left.
void write_frame_ppm(const SoftwareFrame& frame, std::ostream& out);

}  // namespace stl2wrl
