#pragma once
// The window program's screen as the window tests read it back: the software
// frame's size, its text rows, and the frame shown full screen between bars.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {

// A screen whose shape differs from the frame's, so that kept proportions
// show bars: 1080 / 400 = 2.7, and 640 x 2.7 = 1728 leaves 96 pixels a side.
inline constexpr int screen_width = 1920;
inline constexpr int screen_height = 1080;
inline constexpr int frame_width = 640;
inline constexpr int frame_height = 400;
inline constexpr int cell_height = 16;  // pixel rows of a text row
inline constexpr int bar_width = 96;
inline constexpr int letterboxed_width = 1728;

// The same pixels in the given text rows (1-based, inclusive); "" when so.
inline std::string rows_difference(const Picture& got, const Picture& want, int first, int last) {
  const auto band = [&](const Picture& p) {
    Picture b{p.width, (last - first + 1) * cell_height, {}};
    const auto begin =
        p.rgb.begin() + static_cast<std::ptrdiff_t>((first - 1) * cell_height) * p.width;
    b.rgb.assign(begin, begin + static_cast<std::ptrdiff_t>(b.height) * p.width);
    return b;
  };
  if (got.width != want.width || got.height != want.height) return first_difference(got, want);
  return first_difference(band(got), band(want));
}

// The texel a screen pixel samples when `pixels` screen pixels show `texels`
// texels with coordinates from 0.01 to texels - 0.01. `other` is the
// neighbour a sample that close to a texel edge may pick instead through
// rounding, else the texel itself.
inline int sampled_texel(int pixel, int pixels, int texels, int& other) {
  const double t = 0.01 + (pixel + 0.5) * (texels - 0.02) / pixels;
  const int texel = static_cast<int>(std::floor(t));
  const double edge = std::round(t);
  other = texel;
  if (std::abs(t - edge) < 0.01) other = edge > t ? texel + 1 : texel - 1;
  other = std::clamp(other, 0, texels - 1);
  return texel;
}

// Compares a full-screen picture with `frame` shown at 1728 x 1080 between
// black bars of 96 columns; "" when it matches.
inline std::string letterbox_difference(const Picture& shot, const Picture& frame) {
  if (shot.width != screen_width || shot.height != screen_height) {
    return "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
  }
  for (int y = 0; y < screen_height; ++y) {
    int other_y = 0;
    const int ty = sampled_texel(y, screen_height, frame_height, other_y);
    for (int x = 0; x < screen_width; ++x) {
      const uint32_t got = shot.at(x, y);
      const int inside = x - bar_width;
      if (inside < 0 || inside >= letterboxed_width) {
        if (got != 0) return "bar pixel " + std::to_string(x) + "," + std::to_string(y);
        continue;
      }
      int other_x = 0;
      const int tx = sampled_texel(inside, letterboxed_width, frame_width, other_x);
      const bool matches = got == frame.at(tx, ty) || got == frame.at(other_x, ty) ||
                           got == frame.at(tx, other_y) || got == frame.at(other_x, other_y);
      if (!matches) return "frame pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return {};
}

}  // namespace stl2wrl::testing
