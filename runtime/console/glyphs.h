#pragma once
// The built-in character sets: IBM VGA code page 437 in 8 x 16 and 8 x 8,
// stored packed (one byte per glyph row, bit 7 the leftmost pixel) and
// expanded at start-up into the layout the renderer reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace stl2wrl {

constexpr int glyph_count = 256;  // every character code has a glyph, control codes too
constexpr int glyph_width = 8;    // one packed byte per row

extern const std::array<uint8_t, glyph_count * 16> vga_glyph_rows_8x16;
extern const std::array<uint8_t, glyph_count * 8> vga_glyph_rows_8x8;

// One byte per pixel, 255 for a set bit and 0 for a clear one, in the order of
// the packed rows: glyph c of an h-row set starts at c * h * 8.
inline std::vector<uint8_t> expand_glyphs(std::span<const uint8_t> packed_rows) {
  std::vector<uint8_t> pixels(packed_rows.size() * glyph_width);
  std::size_t at = 0;
  for (uint8_t row : packed_rows) {
    for (int bit = glyph_width - 1; bit >= 0; --bit) pixels[at++] = (row >> bit) & 1 ? 255 : 0;
  }
  return pixels;
}

}  // namespace stl2wrl
