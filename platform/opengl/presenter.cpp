/*
 * Draws software frames into the window with OpenGL textures. Once context_ready has loaded the
 * entry points, present_frame takes the newest frame, lets the pacing decide whether to draw,
 * settles the sizes, and draws the screen texture and any bars before the swap. Quads gather in a
 * batch, and state_ remembers the OpenGL state they need; since OpenGL applies state at the draw
 * call, the use_ methods flush the batch before they change anything. A state of -1 is unknown and
 * forces the next use to set it.
 */
#include "platform/opengl/presenter.h"

#include <GL/gl.h>
#include <GL/glext.h>  // OpenGL 1.2's BGRA and edge clamping
#include <GL/glu.h>

#include <string>
#include <vector>

#include "platform/opengl/gl_loader.h"

namespace stl2wrl {
namespace {

// glGetError reports one flag per call; a context has only a few error flags.
constexpr int pending_error_flags = 32;

// Leaves no old error for the next glGetError to find. The bound ends the loop even where
// glGetError keeps reporting one, as it can without a current context.
void clear_gl_errors() {
  for (int i = 0; i < pending_error_flags && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// On a little-endian machine a colour 0xAARRGGBB lies in memory as BB GG RR AA, which is what
// GL_BGRA with bytes reads. A pending older error would count as a failure here, so upload clears
// the flags first.
bool tex_image(int32_t w, int32_t h, const void* pixels) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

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

void Presenter::context_ready() {
  const std::string failure = gl_loader().load();
  if (!failure.empty()) errors_.alert_text(failure);
  fbo_available_ = gl_loader().has_framebuffer_objects();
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
  // Read once, so that draws and drawn get the same number even if another frame is rendered
  // meanwhile.
  const uint64_t rendered = frames_.last_rendered_frame();
  if (!pacing_.draws(taken.is_new, rendered, sizing_)) return;
  const SoftwareFrame& frame = *taken.frame;
  const auto width = static_cast<int32_t>(frame.width);
  const auto height = static_cast<int32_t>(frame.height);
  // The sizes are settled first, because rect_ is worked out from the window size sizing_ then
  // holds.
  sizing_.keep_frame_size(width, height);
  sizing_.switch_full_screen(width, height);
  rect_ = frame_rectangle(width, height, sizing_.window_width(), sizing_.window_height(),
                          requests_.fullscreen_mode.load(), requests_.fullscreen_smooth.load());
  clear_window();
  draw_screen_layer(frame, taken.is_new);
  draw_letterbox_bars();
  pacing_.drawn(rendered);
  if (PresentationPacing::shows(words_)) window_.swap_buffers();
}

void Presenter::window_reshaped(int32_t width, int32_t height) {
  // The queued quads were placed for the old size and its projection is still loaded, so they are
  // drawn before the size changes.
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
  // Corners are inclusive: a 640 x 480 frame gives 0, 0, 639, 479.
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
  for (const PixelRect& bar :
       letterbox_bars(rect_, sizing_.window_width(), sizing_.window_height())) {
    // Bars are already in window pixels, so they skip draw_image and its mapping from frame
    // pixels.
    queue_window_quad(bar, *black, {}, false, false);
  }
  flush_batch();
}

void Presenter::draw_image(PixelRect destination, int32_t image, PixelRect source, bool blend,
                           bool smooth) {
  auto* record = static_cast<HardwareImage*>(images_.list_get(image));
  if (record == nullptr) return;
  // The corners must be in order before queue_window_quad adds 1 to the right and bottom ones.
  sort_corners(destination, source);
  queue_window_quad(window_rect(destination, rect_), *record, source, blend, smooth);
}

// Appends two triangles covering `window` (window pixels) with `source` of the
// image, after bringing every state the quad needs into place.
void Presenter::queue_window_quad(PixelRect window, HardwareImage& image, PixelRect source,
                                  bool blend, bool smooth) {
  // These calls may flush, so they run before the new vertices are added; otherwise this quad
  // would be drawn with the previous state.
  use_window_destination();
  use_two_dimensional_mode();
  use_texture(image, smooth);
  use_capabilities(blend);
  const int32_t x1 = window.x1;
  const int32_t y1 = window.y1;
  const int32_t x2 = window.x2 + 1;  // right and bottom edges become exclusive
  const int32_t y2 = window.y2 + 1;
  const auto [u1, v1, u2, v2] = texture_corners(source, image.texture_width, image.texture_height);
  // The corners run top-left, top-right, bottom-left, then top-right, bottom-right, bottom-left,
  // in the same order in both lists. A window rectangle 0, 0, 9, 4 gets the edges 10 and 5 and
  // adds six vertices, 12 integers.
  batch_vertices_.insert(batch_vertices_.end(), {x1, y1, x2, y1, x1, y2, x2, y1, x2, y2, x1, y2});
  batch_texture_.insert(batch_texture_.end(), {u1, v1, u2, v1, u1, v2, u2, v1, u2, v2, u1, v2});
}

void Presenter::flush_batch() {
  if (batch_vertices_.empty()) return;
  // The stride of 8 bytes is two 4-byte values, and half the count of integers is the count of
  // vertices: 12 give 6. glDrawArrays has read the vectors when it returns, so they can be
  // cleared.
  glVertexPointer(2, GL_INT, 8, batch_vertices_.data());
  glTexCoordPointer(2, GL_FLOAT, 8, batch_texture_.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_vertices_.size() / 2));
  batch_vertices_.clear();  // keeps the capacity for the next frame
  batch_texture_.clear();
}

void Presenter::use_window_destination() {
  if (state_.destination == 0) return;
  flush_batch();
  if (fbo_available_) gl_loader().bind_window_framebuffer();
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
  // The projection has y growing upwards; the scale and translation below turn y into wh - y, so
  // with a height of 480 a y of 0 lands at 480, the top.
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
  // Parameters belong to the texture, so each image caches its own. The first use must set the
  // filter: a new texture's default minifying filter needs mipmaps, which exact and padded uploads
  // lack.
  if (image.filter != filter) {
    flush_batch();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    image.filter = filter;
  }
  // Repeating, the default, would let smooth sampling mix in the opposite edge.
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
  // On screen the triangles run clockwise, which OpenGL takes for back faces by default, so
  // culling could drop them.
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
  // The bind above went past use_texture, so the cached name no longer holds.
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
  // Texture coordinates are fractions of the whole picture here, so the image's own size stays
  // right even when GLU scales it.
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
  // OpenGL may give a deleted name to the next texture; a stale cache would then skip its bind.
  if (state_.bound_texture == image->texture) state_.bound_texture = -1;
  images_.list_remove(handle);
}

const HardwareImage* Presenter::hardware_image(int32_t handle) const {
  return static_cast<const HardwareImage*>(images_.list_get(handle));
}

}  // namespace stl2wrl
