#pragma once
// The window's size as the presentation sees it, and the full-screen
// switches: the window is kept at the frame's size while windowed, and
// Alt+Enter's requests are carried out one presentation at a time. It only
// asks the window for changes, so it runs without one in tests.

#include <cstdint>

#include "runtime/console/presentation_requests.h"
#include "runtime/console/window_host.h"

namespace stl2wrl {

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

}  // namespace stl2wrl
