#pragma once
// One page of character cells. The program thread is the only writer; the
// display thread reads the display page while it is being written. The fields
// and cells it reads are therefore atomics (relaxed): a frame may catch a page
// in mid-update, which is accepted, but there is no data race.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace stl2wrl {

struct TextPage {
  bool text_mode = false;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bytes_per_cell = 2;
  int32_t foreground = 7;
  int32_t background = 0;
  std::atomic<int32_t> font{16};
  int16_t top_row = 1;
  int16_t bottom_row = 24;
  std::atomic<int16_t> cursor_column{1};
  std::atomic<int16_t> cursor_row{1};
  std::atomic<uint8_t> cursor_visible{0};
  std::atomic<uint8_t> cursor_first_line{4};
  std::atomic<uint8_t> cursor_last_line{4};
  uint8_t* cells = nullptr;  // width * height cells: character, attribute
  bool is_screen_page = false;
  std::array<std::atomic<uint32_t>, 256> palette{};
  std::atomic<uint8_t> pending_wrap{0};  // 0 none, 1 owed after a print, 2 after positioning
};

// A record cleared to zero, as the page table keeps records that are not in
// use. Keep in step with the fields above.
inline void clear_page(TextPage& page) {
  page.text_mode = false;
  page.width = 0;
  page.height = 0;
  page.bytes_per_cell = 0;
  page.foreground = 0;
  page.background = 0;
  page.font.store(0);
  page.top_row = 0;
  page.bottom_row = 0;
  page.cursor_column.store(0);
  page.cursor_row.store(0);
  page.cursor_visible.store(0);
  page.cursor_first_line.store(0);
  page.cursor_last_line.store(0);
  page.cells = nullptr;
  page.is_screen_page = false;
  for (auto& colour : page.palette) colour.store(0);
  page.pending_wrap.store(0);
}

// The first 16 colours of the default VGA table: what a new text page's
// palette starts with (the other 240 entries of a text page stay 0).
constexpr std::array<uint32_t, 16> kDefaultTextPalette = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// The attribute byte of a cell: foreground bits 0-3, background bits 0-2 in
// bits 4-6, and foreground bit 4 (the blinking colours 16-31) in bit 7.
constexpr uint8_t cell_attribute(int32_t foreground, int32_t background) {
  return static_cast<uint8_t>((foreground & 0x0F) | (background & 0x07) << 4 |
                              (foreground & 0x10) << 3);
}

// Cell bytes are shared with the display thread: always move them with these.
inline uint8_t load_cell_byte(const uint8_t* at) {
  return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(at)).load(std::memory_order_relaxed);
}
inline void store_cell_byte(uint8_t* at, uint8_t value) {
  std::atomic_ref<uint8_t>(*at).store(value, std::memory_order_relaxed);
}

// The characters of one row (1-based), the whole width of the page.
inline std::string page_row_text(const TextPage& page, int row) {
  std::string text(page.width, ' ');
  const uint8_t* cell = page.cells + (row - 1) * page.width * 2;
  for (std::size_t column = 0; column < text.size(); ++column, cell += 2)
    text[column] = static_cast<char>(load_cell_byte(cell));
  return text;
}

}  // namespace stl2wrl
