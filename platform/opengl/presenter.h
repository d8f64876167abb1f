#pragma once
// The window side of the screen: takes the newest software frame, uploads it
// as a texture and draws it into the window as one textured rectangle, scaled
// and letterboxed in full screen, and keeps the window at the frame's size.
// Everything here runs on the window thread, inside freeglut's callbacks.

#include <cstdint>
#include <vector>

#include "runtime/console/handle_list.h"
#include "runtime/console/presentation_requests.h"
#include "runtime/console/software_frame.h"
#include "runtime/console/alert_sink.h"
#include "runtime/console/console_words.h"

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

// The rectangle for a source of sw x sh pixels in a window of ww x wh, in
// full-screen mode 0 (windowed), 1 (stretched) or 2 (proportions kept).
PresentationRectangle frame_rectangle(int32_t sw, int32_t sh, int32_t ww, int32_t wh,
                                      int32_t fullscreen_mode, int32_t fullscreen_smooth);

// A frame coordinate in window pixels: round(x * scale) + origin, ties to even.
int32_t map_point(int32_t x, float scale, int32_t origin);
// The window pixels a span of n frame pixels covers.
int32_t map_span(int32_t n, float scale);

// The picture enlarged to the next powers of two, its last column and row
// repeated into the added ones; the new size goes to `padded_w` x `padded_h`.
std::vector<uint32_t> pad_to_power_of_two(const uint32_t* pixels, int32_t w, int32_t h,
                                          int32_t& padded_w, int32_t& padded_h);

// What the presentation asks of the window; freeglut's window in the program.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void reshape_window(int32_t width, int32_t height) = 0;  // also leaves full screen
  virtual void enter_full_screen() = 0;
  virtual void post_redisplay() = 0;
  virtual void swap_buffers() = 0;
};

// The window's size as the presentation sees it, and the full-screen
// switches: no OpenGL, so that it can be exercised without a window.
class WindowSizing {
 public:
  static constexpr int32_t kStartWidth = 640;  // the 80 x 25 text page in 8 x 16 cells
  static constexpr int32_t kStartHeight = 400;

  WindowSizing(PresentationRequests& requests, WindowOps& window)
      : requests_(requests), window_(window) {}

  // The reshape callback: the size has arrived, and the next presentation draws.
  void reshaped(int32_t width, int32_t height);
  // Windowed with no request pending: brings the window back to the frame's size.
  void keep_frame_size(int32_t frame_width, int32_t frame_height);
  // Carries out a pending full-screen request once no resize is outstanding.
  void switch_full_screen(int32_t frame_width, int32_t frame_height);

  bool request_pending() const;
  bool redraw_forced() const { return redraw_forced_; }
  void clear_redraw_forced() { redraw_forced_ = false; }
  bool resize_pending() const { return resize_pending_; }
  int32_t window_width() const { return window_width_; }
  int32_t window_height() const { return window_height_; }

 private:
  PresentationRequests& requests_;
  WindowOps& window_;
  int32_t window_width_ = kStartWidth;
  int32_t window_height_ = kStartHeight;
  int32_t previous_width_ = kStartWidth;
  int32_t previous_height_ = kStartHeight;
  int32_t frame_width_ = kStartWidth;  // as seen at the last presentation
  int32_t frame_height_ = kStartHeight;
  float frame_aspect_ = 1.6f;
  bool resize_pending_ = true;  // until the window reports its first size
  bool redraw_forced_ = false;
};

enum class UploadKind : int32_t { exact = 0, padded = 1, mipmapped = 2 };

// One record of the hardware-image list.
struct HardwareImage {
  int32_t width;
  int32_t height;
  uint32_t texture;
  UploadKind upload_kind;
  int32_t texture_width;  // the padded size for padded textures, else the image's
  int32_t texture_height;
  int32_t filter;  // the texture parameters last set, -1 before the first
  int32_t wrap;
};

// Corners in pixels, edges inclusive; either corner may come first.
struct PixelRect {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};

class Presenter {
 public:
  Presenter(FrameRenderer& frames, PresentationRequests& requests, RequestWords& words,
            AlertSink& errors, WindowOps& window);
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Every cached OpenGL state back to unknown, so that the next use sets it.
  void reset_render_state();
  void set_fbo_available(bool available) { fbo_available_ = available; }

  // The freeglut display callback.
  void present_frame();
  // The freeglut reshape callback.
  void window_reshaped(int32_t width, int32_t height);

  // A texture holding `pixels` (w x h colours 0xAARRGGBB); its handle, 0 when
  // the list has no room.
  int32_t create_hardware_image(int32_t w, int32_t h, const uint32_t* pixels);
  void free_hardware_image(int32_t handle);
  const HardwareImage* hardware_image(int32_t handle) const;

  // Queues `source` of `image` drawn over `destination` (frame pixels) in the window.
  void draw_image(PixelRect destination, int32_t image, PixelRect source, bool blend, bool smooth);
  void flush_batch();

  const WindowSizing& sizing() const { return sizing_; }
  const PresentationRectangle& rectangle() const { return rect_; }
  int32_t screen_texture() const { return screen_texture_; }

 private:
  struct RenderState {
    int64_t destination = -1;  // 0 is the window
    int64_t bound_texture = -1;
    int32_t mode = -1;  // 1 two-dimensional
    int32_t blend = -1;
    int32_t depth_test = -1;
    int32_t cull_face = -1;
  };

  void present();
  void clear_window();
  void draw_screen_layer(const SoftwareFrame& frame, bool is_new);
  void draw_letterbox_bars();
  void queue_window_quad(PixelRect window, HardwareImage& image, PixelRect source, bool blend,
                         bool smooth);
  void use_window_destination();
  void use_two_dimensional_mode();
  void use_texture(HardwareImage& image, bool smooth);
  void use_capabilities(bool blend);
  void upload(HardwareImage& image, const uint32_t* pixels);

  FrameRenderer& frames_;
  PresentationRequests& requests_;
  RequestWords& words_;
  AlertSink& errors_;
  WindowOps& window_;
  WindowSizing sizing_;
  HandleList images_;

  RenderState state_;
  bool fbo_available_ = false;
  bool presenting_ = false;
  int32_t screen_texture_ = 0;
  int32_t black_texture_ = 0;  // the 1 x 1 picture the letterbox bars are drawn with
  uint64_t last_presented_frame_ = 0;
  PresentationRectangle rect_;

  // The vertex batch: two integer coordinates and two texture coordinates a
  // vertex, reused from one flush to the next.
  std::vector<int32_t> batch_vertices_;
  std::vector<float> batch_texture_;
};

}  // namespace stl2wrl
