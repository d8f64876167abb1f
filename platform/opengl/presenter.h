#pragma once
// The window side of the screen: takes the newest software frame, uploads it
// as a texture and draws it into the window as one textured rectangle, scaled
// and letterboxed in full screen, and keeps the window at the frame's size.
// The window calls it as its client, on the window thread; nothing else does.

#include <cstdint>
#include <vector>

#include "runtime/console/alert_sink.h"
#include "runtime/console/console_words.h"
#include "runtime/console/handle_list.h"
#include "runtime/console/presentation_geometry.h"
#include "runtime/console/presentation_requests.h"
#include "runtime/console/redraw_timing.h"
#include "runtime/console/software_frame.h"
#include "runtime/console/window_host.h"
#include "runtime/console/window_sizing.h"

namespace stl2wrl {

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

class Presenter final : public WindowClient {
 public:
  Presenter(FrameRenderer& frames, PresentationRequests& requests, RequestWords& words,
            AlertSink& errors, WindowOps& window);
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Every cached OpenGL state back to unknown, so that the next use sets it.
  void reset_render_state();

  // Loads the OpenGL entry points and looks for framebuffer objects; a
  // failure to load is shown as an alert with the loader's text.
  void context_ready() override;
  // The display callback.
  void present_frame() override;
  // The reshape callback.
  void window_reshaped(int32_t width, int32_t height) override;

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
  PresentationPacing pacing_;
  PresentationRectangle rect_;

  // The vertex batch: two integer coordinates and two texture coordinates a
  // vertex, reused from one flush to the next.
  std::vector<int32_t> batch_vertices_;
  std::vector<float> batch_texture_;
};

}  // namespace stl2wrl
