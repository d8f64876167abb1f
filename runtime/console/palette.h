#pragma once
// The default VGA colour table. Colours are 0xAARRGGBB, stored little-endian
// so that a frame's bytes read blue, green, red, alpha.

#include <array>
#include <cstdint>

namespace stl2wrl {

constexpr int palette_size = 256;  // one entry per 8-bit colour index
using Palette = std::array<uint32_t, palette_size>;

// The VGA DAC has 6-bit levels; round(v * 255 / 63) spreads them over 0..255.
constexpr uint32_t scale_vga_level(uint32_t level) {
  return (level * 255 + 31) / 63;
}

// An opaque colour from three 6-bit DAC levels.
constexpr uint32_t vga_colour(uint32_t red, uint32_t green, uint32_t blue) {
  return 0xFF000000u | scale_vga_level(red) << 16 | scale_vga_level(green) << 8 |
         scale_vga_level(blue);
}

// The palette a VGA card loads at mode set: 16 EGA colours, 16 greys, the
// hue rings, then black. Text pages take the first 16 entries.
extern const Palette default_palette;

}  // namespace stl2wrl
