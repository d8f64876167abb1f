#pragma once
// One page of character cells. The program thread is the only writer; the
// display thread reads the display page while it is being written. The fields
// and cells it reads are therefore atomics (relaxed): a frame may catch a page
// in mid-update, which is accepted, but there is no data race.

#include <array>
#include <atomic>
#include <cstdint>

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

// Cell bytes are shared with the display thread: always move them with these.
inline uint8_t load_cell_byte(const uint8_t* at) {
  return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(at)).load(std::memory_order_relaxed);
}
inline void store_cell_byte(uint8_t* at, uint8_t value) {
  std::atomic_ref<uint8_t>(*at).store(value, std::memory_order_relaxed);
}

}  // namespace stl2wrl
