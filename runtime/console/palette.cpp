#include "runtime/console/palette.h"

namespace stl2wrl {
namespace {

// Hue rings: 24 colours each, one per intensity and saturation. A ring walks
// blue -> magenta -> red -> yellow -> green -> cyan in four steps per edge,
// moving one channel at a time between the ring's lowest and highest level.
constexpr int ring_size = 24;
constexpr int ring_steps = 4;
constexpr int ring_levels = ring_steps + 1;
using RingLevels = std::array<uint32_t, ring_levels>;

// Rows: high, medium, low intensity; within each, high, medium, low saturation.
constexpr std::array<RingLevels, 9> ring_table = {{
    {0x00, 0x10, 0x1F, 0x2F, 0x3F},
    {0x1F, 0x27, 0x2F, 0x37, 0x3F},
    {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C},
    {0x0E, 0x11, 0x15, 0x18, 0x1C},
    {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10},
    {0x08, 0x0A, 0x0C, 0x0E, 0x10},
    {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
}};

// The grey ramp is not linear: the card's levels are roughly even in brightness.
constexpr std::array<uint32_t, 16> grey_levels = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                                  0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

constexpr int first_grey = 16;
constexpr int first_ring = 32;

// EGA colour i: bits 0-2 switch blue, green, red on at 2/3; bit 3 adds 1/3 to
// all three. Brown (6) is the exception: its green is only 1/3.
constexpr uint32_t ega_colour(int i) {
  const uint32_t low = i & 8 ? 0x15 : 0;
  auto channel = [&](int bit) { return (i & bit ? 0x2A : 0) + low; };
  const uint32_t green = i == 6 ? 0x15 : channel(2);
  return vga_colour(channel(4), green, channel(1));
}

constexpr uint32_t ring_colour(const RingLevels& levels, int position) {
  const int step = position % ring_steps;
  const uint32_t lo = levels[0], hi = levels[ring_steps];
  const uint32_t up = levels[step], down = levels[ring_steps - step];
  switch (position / ring_steps) {
    case 0:
      return vga_colour(up, lo, hi);  // blue to magenta: red rises
    case 1:
      return vga_colour(hi, lo, down);  // magenta to red: blue falls
    case 2:
      return vga_colour(hi, up, lo);  // red to yellow: green rises
    case 3:
      return vga_colour(down, hi, lo);  // yellow to green: red falls
    case 4:
      return vga_colour(lo, hi, up);  // green to cyan: blue rises
    default:
      return vga_colour(lo, down, hi);  // cyan to blue: green falls
  }
}

constexpr Palette make_default_palette() {
  Palette p{};
  for (int i = 0; i < first_grey; ++i) p[i] = ega_colour(i);
  for (int i = 0; i < 16; ++i)
    p[first_grey + i] = vga_colour(grey_levels[i], grey_levels[i], grey_levels[i]);
  int at = first_ring;
  for (const RingLevels& levels : ring_table) {
    for (int position = 0; position < ring_size; ++position)
      p[at++] = ring_colour(levels, position);
  }
  for (; at < palette_size; ++at) p[at] = vga_colour(0, 0, 0);
  return p;
}

}  // namespace

// Constant-initialised, so start-up code in other files can copy it at any time.
constinit const Palette default_palette = make_default_palette();

}  // namespace stl2wrl
