#pragma once
// The arithmetic of showing a frame in a window: where the frame lands, how
// frame pixels map to window pixels, the letterbox bars, texture coordinates
// and the power-of-two padding of a texture. No drawing happens here, so all
// of it can be checked without a window.

#include <cstdint>
#include <vector>

namespace stl2wrl {

enum class Letterbox : int32_t { none = 0, left_right = 1, top_bottom = 2 };

// Where a frame lands in the window: window pixels, edges inclusive.
struct PresentationRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  Letterbox letterbox = Letterbox::none;
  bool smooth = false;

  bool operator==(const PresentationRectangle&) const = default;
};

// Corners in pixels, edges inclusive; either corner may come first.
struct PixelRect {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;

  bool operator==(const PixelRect&) const = default;
};

// Texture coordinates of a quad's corners, 0 to 1 across the texture.
struct TextureCorners {
  float u1 = 0;
  float v1 = 0;
  float u2 = 0;
  float v2 = 0;
};

// The rectangle for a source of sw x sh pixels in a window of ww x wh, in
// full-screen mode 0 (windowed), 1 (stretched) or 2 (proportions kept).
PresentationRectangle frame_rectangle(int32_t sw, int32_t sh, int32_t ww, int32_t wh,
                                      int32_t fullscreen_mode, int32_t fullscreen_smooth);

// A frame coordinate in window pixels: round(x * scale) + origin, ties to even.
int32_t map_point(int32_t x, float scale, int32_t origin);
// The window pixels a span of n frame pixels covers.
int32_t map_span(int32_t n, float scale);

// Puts the destination's corners in order, swapping the matching source
// coordinates with them, so that a flipped rectangle draws flipped.
void sort_corners(PixelRect& destination, PixelRect& source);

// A destination in frame pixels (corners in order) as window pixels.
PixelRect window_rect(const PixelRect& destination, const PresentationRectangle& r);

// The black bars beside a letterboxed frame in a window of ww x wh, in window
// pixels; a bar with no pixels is left out.
std::vector<PixelRect> letterbox_bars(const PresentationRectangle& r, int32_t ww, int32_t wh);

// The corners that sample `source` (texture pixels, edges inclusive) of a
// texture of tw x th, each a little inside its outermost texel.
TextureCorners texture_corners(const PixelRect& source, int32_t tw, int32_t th);

// The picture enlarged to the next powers of two, its last column and row
// repeated into the added ones; the new size goes to `padded_w` x `padded_h`.
std::vector<uint32_t> pad_to_power_of_two(const uint32_t* pixels, int32_t w, int32_t h,
                                          int32_t& padded_w, int32_t& padded_h);

}  // namespace stl2wrl
