/*
 * Tracks the window's size and asks for changes to it: each size asked for sets resize_pending_,
 * reshaped() clears it, and full-screen switches wait in between.
 */
#include "runtime/console/window_sizing.h"

namespace stl2wrl {

void WindowSizing::reshaped(int32_t width, int32_t height) {
  previous_width_ = window_width_;
  previous_height_ = window_height_;
  window_width_ = width;
  window_height_ = height;
  resize_pending_ = false;  // whatever size was asked for has arrived
  redraw_forced_ = true;
}

bool WindowSizing::request_pending() const {
  return requests_.fullscreen_request.load() != PresentationRequests::kNoRequest;
}

void WindowSizing::keep_frame_size(int32_t frame_width, int32_t frame_height) {
  // A pending request stops this too: a resize asked for here would set resize_pending_ and hold
  // the switch back.
  if (requests_.fullscreen_mode.load() != 0 || request_pending()) return;
  if (frame_width != frame_width_ || frame_height != frame_height_) {
    frame_width_ = frame_width;
    frame_height_ = frame_height;
    frame_aspect_ = static_cast<float>(frame_width) / static_cast<float>(frame_height);
  }
  // The stored window size changes only in reshaped(), so calls made before that ask again.
  if (window_width_ != frame_width || window_height_ != frame_height) {
    window_.reshape_window(frame_width, frame_height);
    window_.post_redisplay();
    resize_pending_ = true;
  }
}

void WindowSizing::switch_full_screen(int32_t frame_width, int32_t frame_height) {
  const int32_t request = requests_.fullscreen_request.load();
  // A request held back by a resize stays stored for a later call.
  if (request == PresentationRequests::kNoRequest || resize_pending_) return;
  const int32_t mode = requests_.fullscreen_mode.load();
  if (request == 0) {
    if (mode != 0) {
      resize_pending_ = true;
      window_.reshape_window(frame_width, frame_height);
      window_.post_redisplay();
    }
  } else if (mode == 0) {
    window_.enter_full_screen();
  }
  // A request for the state already in force also ends here, consumed without touching the window.
  requests_.fullscreen_mode.store(request);
  requests_.fullscreen_request.store(PresentationRequests::kNoRequest);
}

}  // namespace stl2wrl
