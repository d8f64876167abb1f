/*
 * Works out where a frame lands in a window and converts coordinates to match. frame_rectangle
 * comes first: its origin and scales feed window_rect, its edges feed letterbox_bars. Edges are
 * inclusive, so a width is right - left + 1. sort_corners has to run before window_rect, whose
 * spans assume ordered corners.
 */
#include "runtime/console/presentation_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace stl2wrl {
namespace {

constexpr int32_t kept_proportions = 2;  // full-screen mode with bars
// Texture coordinates a little inside the texels, so that NEAREST sampling of
// the outermost pixels never reaches a neighbour.
constexpr float texel_inset_start = 0.01f;
constexpr float texel_inset_end = 0.99f;
constexpr float span_round_up = 0.99f;  // a span covers every pixel it touches

int32_t round_half_even(float value) {
  return static_cast<int32_t>(std::nearbyint(value));  // the default rounding mode: ties to even
}

int32_t next_power_of_two(int32_t n) {
  // 640 gives 1024 and 512 stays 512; zero or less gives 1.
  int32_t p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

PresentationRectangle frame_rectangle(int32_t sw, int32_t sh, int32_t ww, int32_t wh,
                                      int32_t fullscreen_mode, int32_t fullscreen_smooth) {
  PresentationRectangle r;
  r.right = sw - 1;
  r.bottom = sh - 1;
  const bool scaling = fullscreen_mode != 0;
  // Leaves the frame unscaled at the window's origin, without bars or smoothing. Testing the sizes
  // here also keeps zero out of the divisions below.
  if ((sw == ww && sh == wh) || !scaling || sw <= 0 || sh <= 0 || ww <= 0 || wh <= 0) return r;
  r.smooth = fullscreen_smooth != 0;
  const float source_aspect = static_cast<float>(sw) / static_cast<float>(sh);
  const float window_aspect = static_cast<float>(ww) / static_cast<float>(wh);
  if (fullscreen_mode != kept_proportions || window_aspect == source_aspect) {
    r.right = ww - 1;
    r.bottom = wh - 1;
  } else if (window_aspect <= source_aspect) {
    // A 640 x 400 frame in a 1024 x 768 window gets h = 1024 / 1.6 = 640, so top is 384 - 320 = 64
    // and bottom is 703.
    const int32_t h = round_half_even(static_cast<float>(ww) / source_aspect);
    r.top = wh / 2 - h / 2;
    r.bottom = r.top + h - 1;
    r.right = ww - 1;
    r.letterbox = Letterbox::top_bottom;
  } else {
    const int32_t w = round_half_even(source_aspect * static_cast<float>(wh));
    r.left = ww / 2 - w / 2;
    r.right = r.left + w - 1;
    r.bottom = wh - 1;
    r.letterbox = Letterbox::left_right;
  }
  // Taken from the rounded rectangle, not the exact aspect ratio, so that the scales agree with
  // the edges actually used.
  r.scale_x = static_cast<float>(r.right - r.left + 1) / static_cast<float>(sw);
  r.scale_y = static_cast<float>(r.bottom - r.top + 1) / static_cast<float>(sh);
  return r;
}

int32_t map_point(int32_t x, float scale, int32_t origin) {
  // Rounding before adding the origin keeps ties independent of the bars: 2.5 with origin 1 gives
  // 3, while rounding 3.5 would give 4.
  return round_half_even(static_cast<float>(x) * scale) + origin;
}

int32_t map_span(int32_t n, float scale) {
  // 3 pixels at scale 1.5 give 4.5 + 0.99, cut to 5. An exact product such as 15 stays 15.
  return static_cast<int32_t>(static_cast<float>(n) * scale + span_round_up);
}

void sort_corners(PixelRect& destination, PixelRect& source) {
  if (destination.x1 > destination.x2) {
    std::swap(destination.x1, destination.x2);
    std::swap(source.x1, source.x2);
  }
  if (destination.y1 > destination.y2) {
    std::swap(destination.y1, destination.y2);
    std::swap(source.y1, source.y2);
  }
}

PixelRect window_rect(const PixelRect& destination, const PresentationRectangle& r) {
  PixelRect window;
  window.x1 = map_point(destination.x1, r.scale_x, r.left);
  window.y1 = map_point(destination.y1, r.scale_y, r.top);
  // Built from start and span, so rectangles of equal size stay equal wherever they land.
  // Neighbours can overlap: at scale 1.5, pixel 1 covers 2 to 3 and pixel 2 covers 3 to 4.
  window.x2 = window.x1 + map_span(destination.x2 - destination.x1 + 1, r.scale_x) - 1;
  window.y2 = window.y1 + map_span(destination.y2 - destination.y1 + 1, r.scale_y) - 1;
  return window;
}

std::vector<PixelRect> letterbox_bars(const PresentationRectangle& r, int32_t ww, int32_t wh) {
  if (r.letterbox == Letterbox::none) return {};
  // Both bars start as the whole window and are cut back to the frame's edges. With top 64 and
  // bottom 703 in 768 rows, they become rows 0 to 63 and 704 to 767.
  PixelRect before{0, 0, ww - 1, wh - 1};
  PixelRect after = before;
  if (r.letterbox == Letterbox::left_right) {
    before.x2 = r.left - 1;
    after.x1 = r.right + 1;
  } else {
    before.y2 = r.top - 1;
    after.y1 = r.bottom + 1;
  }
  std::vector<PixelRect> bars;
  for (const PixelRect& bar : {before, after}) {
    if (bar.x1 <= bar.x2 && bar.y1 <= bar.y2) bars.push_back(bar);
  }
  return bars;
}

TextureCorners texture_corners(const PixelRect& source, int32_t tw, int32_t th) {
  const auto w = static_cast<float>(tw);
  const auto h = static_cast<float>(th);
  return {(static_cast<float>(source.x1) + texel_inset_start) / w,
          (static_cast<float>(source.y1) + texel_inset_start) / h,
          (static_cast<float>(source.x2) + texel_inset_end) / w,
          (static_cast<float>(source.y2) + texel_inset_end) / h};
}

std::vector<uint32_t> pad_to_power_of_two(const uint32_t* pixels, int32_t w, int32_t h,
                                          int32_t& padded_w, int32_t& padded_h) {
  padded_w = next_power_of_two(w);
  padded_h = next_power_of_two(h);
  std::vector<uint32_t> padded(static_cast<std::size_t>(padded_w) * padded_h);
  for (int32_t y = 0; y < padded_h; ++y) {
    // Rows past the picture reread row h - 1, so w and h must be at least 1. A 5 x 3 picture
    // becomes 8 x 4: row 3 repeats row 2, and columns 5 to 7 repeat column 4.
    const uint32_t* from = pixels + static_cast<std::size_t>(std::min(y, h - 1)) * w;
    uint32_t* to = padded.data() + static_cast<std::size_t>(y) * padded_w;
    std::copy(from, from + w, to);
    std::fill(to + w, to + padded_w, from[w - 1]);
  }
  return padded;
}

}  // namespace stl2wrl
