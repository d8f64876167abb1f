#include "platform/opengl/presenter.h"

// GLEW must come before the other OpenGL headers.
#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stl2wrl {
namespace {

constexpr int32_t kept_proportions = 2;  // full-screen mode with bars
// glGetError reports one flag per call; a context has only a few error flags.
constexpr int pending_error_flags = 32;
// Texture coordinates a little inside the texels, so that NEAREST sampling of
// the outermost pixels never reaches a neighbour.
constexpr float texel_inset_start = 0.01f;
constexpr float texel_inset_end = 0.99f;
constexpr float span_round_up = 0.99f;  // a span covers every pixel it touches

int32_t round_half_even(float value) {
  return static_cast<int32_t>(std::nearbyint(value));  // the default rounding mode: ties to even
}

int32_t next_power_of_two(int32_t n) {
  int32_t p = 1;
  while (p < n) p *= 2;
  return p;
}

void clear_gl_errors() {
  for (int i = 0; i < pending_error_flags && glGetError() != GL_NO_ERROR; ++i) {
  }
}

bool tex_image(int32_t w, int32_t h, const void* pixels) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

// Both corners in order, the source corners swapped with them.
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

}  // namespace

PresentationRectangle frame_rectangle(int32_t sw, int32_t sh, int32_t ww, int32_t wh,
                                      int32_t fullscreen_mode, int32_t fullscreen_smooth) {
  PresentationRectangle r;
  r.right = sw - 1;
  r.bottom = sh - 1;
  const bool scaling = fullscreen_mode != 0;
  if ((sw == ww && sh == wh) || !scaling || sw <= 0 || sh <= 0 || ww <= 0 || wh <= 0) return r;
  r.smooth = fullscreen_smooth != 0;
  const float source_aspect = static_cast<float>(sw) / static_cast<float>(sh);
  const float window_aspect = static_cast<float>(ww) / static_cast<float>(wh);
  if (fullscreen_mode != kept_proportions || window_aspect == source_aspect) {
    r.right = ww - 1;
    r.bottom = wh - 1;
  } else if (window_aspect <= source_aspect) {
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
  r.scale_x = static_cast<float>(r.right - r.left + 1) / static_cast<float>(sw);
  r.scale_y = static_cast<float>(r.bottom - r.top + 1) / static_cast<float>(sh);
  return r;
}

int32_t map_point(int32_t x, float scale, int32_t origin) {
  return round_half_even(static_cast<float>(x) * scale) + origin;
}

int32_t map_span(int32_t n, float scale) {
  return static_cast<int32_t>(static_cast<float>(n) * scale + span_round_up);
}

std::vector<uint32_t> pad_to_power_of_two(const uint32_t* pixels, int32_t w, int32_t h,
                                          int32_t& padded_w, int32_t& padded_h) {
  padded_w = next_power_of_two(w);
  padded_h = next_power_of_two(h);
  std::vector<uint32_t> padded(static_cast<std::size_t>(padded_w) * padded_h);
  for (int32_t y = 0; y < padded_h; ++y) {
    const uint32_t* from = pixels + static_cast<std::size_t>(std::min(y, h - 1)) * w;
    uint32_t* to = padded.data() + static_cast<std::size_t>(y) * padded_w;
    std::copy(from, from + w, to);
    std::fill(to + w, to + padded_w, from[w - 1]);
  }
  return padded;
}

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
  if (requests_.fullscreen_mode.load() != 0 || request_pending()) return;
  if (frame_width != frame_width_ || frame_height != frame_height_) {
    frame_width_ = frame_width;
    frame_height_ = frame_height;
    frame_aspect_ = static_cast<float>(frame_width) / static_cast<float>(frame_height);
  }
  if (window_width_ != frame_width || window_height_ != frame_height) {
    window_.reshape_window(frame_width, frame_height);
    window_.post_redisplay();
    resize_pending_ = true;
  }
}

void WindowSizing::switch_full_screen(int32_t frame_width, int32_t frame_height) {
  const int32_t request = requests_.fullscreen_request.load();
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
  requests_.fullscreen_mode.store(request);
  requests_.fullscreen_request.store(PresentationRequests::kNoRequest);
}

Presenter::Presenter(FrameRenderer& frames, PresentationRequests& requests, RequestWords& words,
                     AlertSink& errors, WindowOps& window)
    : frames_(frames),
      requests_(requests),
      words_(words),
      errors_(errors),
      window_(window),
      sizing_(requests, window),
      images_(sizeof(HardwareImage), HandleList::Locks::add_and_free, errors) {}

void Presenter::reset_render_state() {
  state_ = RenderState{};
}

void Presenter::present_frame() {
  if (presenting_) return;  // presentations never nest
  presenting_ = true;
  present();
  presenting_ = false;
}

void Presenter::present() {
  const FrameRenderer::Taken taken = frames_.take_newest_frame();
  if (taken.frame == nullptr) return;
  const uint64_t rendered = frames_.last_rendered_frame();
  if (!taken.is_new && rendered == last_presented_frame_ && !sizing_.request_pending() &&
      !sizing_.redraw_forced()) {
    return;
  }
  sizing_.clear_redraw_forced();
  const SoftwareFrame& frame = *taken.frame;
  const auto width = static_cast<int32_t>(frame.width);
  const auto height = static_cast<int32_t>(frame.height);
  sizing_.keep_frame_size(width, height);
  sizing_.switch_full_screen(width, height);
  rect_ = frame_rectangle(width, height, sizing_.window_width(), sizing_.window_height(),
                          requests_.fullscreen_mode.load(), requests_.fullscreen_smooth.load());
  clear_window();
  draw_screen_layer(frame, taken.is_new);
  draw_letterbox_bars();
  last_presented_frame_ = rendered;
  if (words_.suspend_flag.load() == 0) window_.swap_buffers();  // a pause keeps the last image
}

void Presenter::window_reshaped(int32_t width, int32_t height) {
  flush_batch();
  state_.mode = -1;  // the projection follows the new size at the next drawing
  sizing_.reshaped(width, height);
}

void Presenter::clear_window() {
  use_window_destination();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Presenter::draw_screen_layer(const SoftwareFrame& frame, bool is_new) {
  const auto width = static_cast<int32_t>(frame.width);
  const auto height = static_cast<int32_t>(frame.height);
  if (is_new && screen_texture_ != 0) {
    free_hardware_image(screen_texture_);
    screen_texture_ = 0;
  }
  if (screen_texture_ == 0)
    screen_texture_ = create_hardware_image(width, height, frame.pixels.get());
  if (screen_texture_ == 0) {
    errors_.alert_text("Invalid software_screen_hardware_frame!!");
    return;
  }
  if (images_.list_get(screen_texture_) == nullptr) {
    errors_.alert_text("Invalid software_screen_hardware_frame!");
    return;
  }
  const PixelRect whole{0, 0, width - 1, height - 1};
  draw_image(whole, screen_texture_, whole, false, rect_.smooth);
  flush_batch();
}

void Presenter::draw_letterbox_bars() {
  if (rect_.letterbox == Letterbox::none) return;
  if (black_texture_ == 0) {
    const uint32_t black = 0;
    black_texture_ = create_hardware_image(1, 1, &black);
  }
  auto* black = static_cast<HardwareImage*>(images_.list_get(black_texture_));
  if (black == nullptr) return;
  const int32_t ww = sizing_.window_width();
  const int32_t wh = sizing_.window_height();
  PixelRect before{0, 0, ww - 1, wh - 1};
  PixelRect after = before;
  if (rect_.letterbox == Letterbox::left_right) {
    before.x2 = rect_.left - 1;
    after.x1 = rect_.right + 1;
  } else {
    before.y2 = rect_.top - 1;
    after.y1 = rect_.bottom + 1;
  }
  for (const PixelRect& bar : {before, after}) {
    if (bar.x1 <= bar.x2 && bar.y1 <= bar.y2) queue_window_quad(bar, *black, {}, false, false);
  }
  flush_batch();
}

void Presenter::draw_image(PixelRect destination, int32_t image, PixelRect source, bool blend,
                           bool smooth) {
  auto* record = static_cast<HardwareImage*>(images_.list_get(image));
  if (record == nullptr) return;
  sort_corners(destination, source);
  PixelRect window;
  window.x1 = map_point(destination.x1, rect_.scale_x, rect_.left);
  window.y1 = map_point(destination.y1, rect_.scale_y, rect_.top);
  window.x2 = window.x1 + map_span(destination.x2 - destination.x1 + 1, rect_.scale_x) - 1;
  window.y2 = window.y1 + map_span(destination.y2 - destination.y1 + 1, rect_.scale_y) - 1;
  queue_window_quad(window, *record, source, blend, smooth);
}

// Appends two triangles covering `window` (window pixels) with `source` of the
// image, after bringing every state the quad needs into place.
void Presenter::queue_window_quad(PixelRect window, HardwareImage& image, PixelRect source,
                                  bool blend, bool smooth) {
  use_window_destination();
  use_two_dimensional_mode();
  use_texture(image, smooth);
  use_capabilities(blend);
  const int32_t x1 = window.x1;
  const int32_t y1 = window.y1;
  const int32_t x2 = window.x2 + 1;  // right and bottom edges become exclusive
  const int32_t y2 = window.y2 + 1;
  const auto tw = static_cast<float>(image.texture_width);
  const auto th = static_cast<float>(image.texture_height);
  const float u1 = (static_cast<float>(source.x1) + texel_inset_start) / tw;
  const float u2 = (static_cast<float>(source.x2) + texel_inset_end) / tw;
  const float v1 = (static_cast<float>(source.y1) + texel_inset_start) / th;
  const float v2 = (static_cast<float>(source.y2) + texel_inset_end) / th;
  batch_vertices_.insert(batch_vertices_.end(), {x1, y1, x2, y1, x1, y2, x2, y1, x2, y2, x1, y2});
  batch_texture_.insert(batch_texture_.end(), {u1, v1, u2, v1, u1, v2, u2, v1, u2, v2, u1, v2});
}

void Presenter::flush_batch() {
  if (batch_vertices_.empty()) return;
  glVertexPointer(2, GL_INT, 8, batch_vertices_.data());
  glTexCoordPointer(2, GL_FLOAT, 8, batch_texture_.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_vertices_.size() / 2));
  batch_vertices_.clear();  // keeps the capacity for the next frame
  batch_texture_.clear();
}

void Presenter::use_window_destination() {
  if (state_.destination == 0) return;
  flush_batch();
  if (fbo_available_) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  state_.destination = 0;
}

// Window pixels with (0, 0) at the top-left, drawn with textured triangles.
void Presenter::use_two_dimensional_mode() {
  if (state_.mode == 1) return;
  flush_batch();
  const int32_t ww = sizing_.window_width();
  const int32_t wh = sizing_.window_height();
  glColor4f(1, 1, 1, 1);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, ww, 0, wh, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(1, -1, 1);
  glTranslatef(0, static_cast<GLfloat>(-wh), 0);
  glViewport(0, 0, ww, wh);
  state_.mode = 1;
}

void Presenter::use_texture(HardwareImage& image, bool smooth) {
  if (state_.bound_texture != image.texture) {
    flush_batch();
    glBindTexture(GL_TEXTURE_2D, image.texture);
    state_.bound_texture = image.texture;
  }
  const GLint filter =
      smooth || image.upload_kind == UploadKind::mipmapped ? GL_LINEAR : GL_NEAREST;
  if (image.filter != filter) {
    flush_batch();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    image.filter = filter;
  }
  if (image.wrap != GL_CLAMP_TO_EDGE) {
    flush_batch();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    image.wrap = GL_CLAMP_TO_EDGE;
  }
}

void Presenter::use_capabilities(bool blend) {
  if (state_.blend != static_cast<int32_t>(blend)) {
    flush_batch();
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    state_.blend = blend;
  }
  if (state_.depth_test != 0) {
    flush_batch();
    glDisable(GL_DEPTH_TEST);
    state_.depth_test = 0;
  }
  if (state_.cull_face != 0) {
    flush_batch();
    glDisable(GL_CULL_FACE);
    state_.cull_face = 0;
  }
}

int32_t Presenter::create_hardware_image(int32_t w, int32_t h, const uint32_t* pixels) {
  flush_batch();  // queued quads must be drawn with the texture they were queued with
  const int32_t handle = images_.list_add();
  if (handle == 0) return 0;
  auto* image = static_cast<HardwareImage*>(images_.list_get(handle));
  *image = HardwareImage{w, h, 0, UploadKind::exact, w, h, -1, -1};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  image->texture = texture;
  upload(*image, pixels);
  state_.bound_texture = -1;
  return handle;
}

// Exact size first; then padded to powers of two; then mipmaps, which GLU
// scales down to what the implementation can hold.
void Presenter::upload(HardwareImage& image, const uint32_t* pixels) {
  clear_gl_errors();
  if (tex_image(image.width, image.height, pixels)) return;
  int32_t padded_w = 0;
  int32_t padded_h = 0;
  const std::vector<uint32_t> padded =
      pad_to_power_of_two(pixels, image.width, image.height, padded_w, padded_h);
  if (tex_image(padded_w, padded_h, padded.data())) {
    image.upload_kind = UploadKind::padded;
    image.texture_width = padded_w;
    image.texture_height = padded_h;
    return;
  }
  image.upload_kind = UploadKind::mipmapped;
  const GLint failure = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height,
                                          GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  if (failure == 0) return;
  errors_.alert_text("gluBuild2DMipmaps failed");
  errors_.alert_number(failure);
}

void Presenter::free_hardware_image(int32_t handle) {
  auto* image = static_cast<HardwareImage*>(images_.list_get(handle));
  if (image == nullptr) {
    errors_.alert_text("free_hardware_img: image does not exist");
    return;
  }
  flush_batch();  // queued quads may still sample this texture
  glDeleteTextures(1, &image->texture);
  if (state_.bound_texture == image->texture) state_.bound_texture = -1;
  images_.list_remove(handle);
}

const HardwareImage* Presenter::hardware_image(int32_t handle) const {
  return static_cast<const HardwareImage*>(images_.list_get(handle));
}

}  // namespace stl2wrl
