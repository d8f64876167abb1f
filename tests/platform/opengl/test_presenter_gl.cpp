// The presenter drawing with real OpenGL (Mesa under a private Xvfb): what it
// leaves in the back buffer is read back and compared pixel by pixel. The
// window operations are recorded instead of done, so nothing is swapped away.

// GLEW must come before the other OpenGL headers.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/opengl/presenter.h"
#include "runtime/frame/error_protocol.h"
#include "tests/platform/window_test_support.h"

// Xlib's macros (None among them) would break gtest's and the C++ headers.
#include <GL/glx.h>

namespace stl2wrl {
namespace {

using testing::Xvfb;

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;

// One window for the whole process, as large as the screen, so that every
// window size a test tells the presenter fits in its drawable.
class GlWindow {
 public:
  static bool ready() {
    static GlWindow window;
    return window.ready_;
  }

 private:
  GlWindow() {
    const auto display = Xvfb::start(
        server_,
        {"-screen", "0", std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24",
         "+extension", "GLX"});
    if (!display) return;
    setenv("DISPLAY", display->c_str(), 1);
    int argc = 1;
    char name[] = "test_presenter_gl";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(screen_width, screen_height);
    window_ = glutCreateWindow("presenter test");
    ready_ = glewInit() == GLEW_OK;
  }
  ~GlWindow() {
    if (window_ != 0) glutExit();  // before the server goes: a lost connection ends the process
  }

  Xvfb server_;
  int window_ = 0;
  bool ready_ = false;
};

// Every pixel distinct: red and green the low bits of x and y, blue their high
// bits, so a read-back pixel tells which frame pixel it came from.
uint32_t pattern(int x, int y, int seed = 0) {
  const int blue = (x >> 8) | (y >> 8) << 2 | seed << 4;
  return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(blue);
}
struct Source {
  int x;
  int y;
};
Source decode(uint32_t rgb) {
  const int blue = rgb & 0xFF;
  return {int(rgb >> 16 & 0xFF) | (blue & 3) << 8, int(rgb >> 8 & 0xFF) | (blue >> 2 & 3) << 8};
}

class RecordingWindow final : public WindowOps {
 public:
  void reshape_window(int32_t width, int32_t height) override {
    calls.push_back("reshape " + std::to_string(width) + "x" + std::to_string(height));
  }
  void enter_full_screen() override { calls.push_back("full screen"); }
  void post_redisplay() override {}
  void swap_buffers() override { ++swaps; }

  std::vector<std::string> calls;
  int swaps = 0;
};

class PresenterGl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GlWindow::ready()) GTEST_SKIP() << "needs Xvfb with GLX (installed by tools/bootstrap)";
    presenter = std::make_unique<Presenter>(renderer, requests, words, errors, window);
    presenter->reset_render_state();
    presenter->context_ready();
  }

  // Hands a finished 640 x 400 frame to the presenter, as the display thread would.
  void give_frame(int index, uint64_t number, int seed) {
    SoftwareFrame& frame = renderer.frame(index);
    frame.width = 640;
    frame.height = 400;
    frame.capacity = 640 * 400 * 4;
    frame.pixels = std::make_unique<uint32_t[]>(640 * 400);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) frame.pixels[y * 640 + x] = pattern(x, y, seed);
    }
    frame.number.store(number);
    frame.state.store(FrameState::ready);
  }

  // What the presenter drew into a window of w x h, top row first, as 0xRRGGBB.
  static std::vector<uint32_t> read_back(int w, int h) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<uint32_t> rgb(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const unsigned char* p = bytes.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
      for (int x = 0; x < w; ++x, p += 4) rgb[y * w + x] = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    }
    return rgb;
  }

  // The first pixel of the frame's 640 x 400 at (left, top) that differs, or "".
  static std::string frame_difference(const std::vector<uint32_t>& got, int w, int left, int top,
                                      int seed) {
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint32_t want = pattern(x, y, seed) & 0xFFFFFF;
        if (got[(y + top) * w + x + left] != want) {
          return "frame pixel " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return {};
  }

  SharedWords words;
  ScriptedMessageBoxes boxes;
  ImmediateExit ender;
  ErrorProtocol errors{words, boxes, ender};
  PresentationRequests requests;
  FrameRenderer renderer{words, [this](std::string_view text) { errors.alert_text(text); }};
  RecordingWindow window;
  std::unique_ptr<Presenter> presenter;
};

TEST_F(PresenterGl, DrawsTheFrameOneToOneAndSwaps) {
  presenter->window_reshaped(640, 400);
  give_frame(0, 1, 0);
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 1);
  EXPECT_EQ(frame_difference(read_back(640, 400), 640, 0, 0, 0), "");
  const HardwareImage* texture = presenter->hardware_image(presenter->screen_texture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->upload_kind, UploadKind::exact);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PresenterGl, DrawsAgainOnlyWhenSomethingChanged) {
  presenter->window_reshaped(640, 400);
  give_frame(0, 1, 0);
  presenter->present_frame();
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 1) << "nothing new: no drawing, no swap";

  presenter->window_reshaped(640, 400);  // an expose or resize forces a redraw
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 2);

  const GLuint old_texture = presenter->hardware_image(presenter->screen_texture())->texture;
  give_frame(1, 2, 1);
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 3);
  EXPECT_EQ(frame_difference(read_back(640, 400), 640, 0, 0, 1), "");
  EXPECT_FALSE(glIsTexture(old_texture)) << "the old frame's texture is freed";
  EXPECT_EQ(renderer.frame(0).state.load(), FrameState::free);
  EXPECT_EQ(renderer.frame(1).state.load(), FrameState::shown);
}

TEST_F(PresenterGl, AResizedWindowShowsTheFrameAtTheTopLeftAndIsSizedBack) {
  presenter->window_reshaped(800, 600);
  give_frame(0, 1, 0);
  presenter->present_frame();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"reshape 640x400"}));
  const std::vector<uint32_t> got = read_back(800, 600);
  EXPECT_EQ(frame_difference(got, 800, 0, 0, 0), "");
  for (int y = 0; y < 600; y += 7) {
    for (int x = 640; x < 800; x += 5) ASSERT_EQ(got[y * 800 + x], 0u) << x << "," << y;
  }
  for (int x = 0; x < 800; x += 3) ASSERT_EQ(got[500 * 800 + x], 0u) << x;
}

TEST_F(PresenterGl, KeptProportionsLetterboxTheFrameAtTwiceItsSize) {
  presenter->window_reshaped(640, 400);
  give_frame(0, 1, 0);
  presenter->present_frame();
  requests.fullscreen_request.store(2);
  presenter->present_frame();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"full screen"}));
  presenter->window_reshaped(screen_width, screen_height);  // what full screen reports
  presenter->present_frame();

  const std::vector<uint32_t> got = read_back(screen_width, screen_height);
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const bool bar = y < 112 || y >= 912;
      const uint32_t want = bar ? 0u : pattern(x / 2, (y - 112) / 2) & 0xFFFFFF;
      ASSERT_EQ(got[y * screen_width + x], want) << x << "," << y;
    }
  }
}

TEST_F(PresenterGl, StretchedFillsTheWholeScreen) {
  presenter->window_reshaped(640, 400);
  give_frame(0, 1, 0);
  requests.fullscreen_request.store(1);
  presenter->present_frame();
  presenter->window_reshaped(screen_width, screen_height);
  presenter->present_frame();

  // x scales by exactly 2; y by 2.56, each row within one frame row of its
  // exact source.
  const std::vector<uint32_t> got = read_back(screen_width, screen_height);
  for (int y = 0; y < screen_height; ++y) {
    const double exact_row = (y + 0.5) * 400 / screen_height;
    for (int x = 0; x < screen_width; ++x) {
      const Source s = decode(got[y * screen_width + x]);
      ASSERT_EQ(s.x, x / 2) << x << "," << y;
      ASSERT_LE(std::abs(s.y + 0.5 - exact_row), 1.0) << x << "," << y;
    }
  }
  EXPECT_EQ(decode(got[(screen_height - 1) * screen_width + screen_width - 1]).y, 399);
}

TEST_F(PresenterGl, APauseDrawsButDoesNotSwap) {
  presenter->window_reshaped(640, 400);
  words.suspend_flag.store(1);
  give_frame(0, 1, 0);
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 0);
  words.suspend_flag.store(0);
  presenter->window_reshaped(640, 400);
  presenter->present_frame();
  EXPECT_EQ(window.swaps, 1);
}

TEST_F(PresenterGl, HardwareImagesFallBackToMipmapsBeyondTheTextureLimit) {
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  const int32_t wide = max_size + 1;  // too wide as it is, and padded
  std::vector<uint32_t> pixels(static_cast<std::size_t>(wide), 0xFF123456u);
  const int32_t handle = presenter->create_hardware_image(wide, 1, pixels.data());
  const HardwareImage* image = presenter->hardware_image(handle);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->upload_kind, UploadKind::mipmapped);
  EXPECT_EQ(image->width, wide);
  EXPECT_TRUE(boxes.shown().empty());

  presenter->free_hardware_image(handle);
  EXPECT_EQ(presenter->hardware_image(handle), nullptr);
  presenter->free_hardware_image(handle);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "free_hardware_img: image does not exist");
}

TEST_F(PresenterGl, EntryPointsThatCannotBeLoadedAreShownAsAnAlert) {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  const GLXContext context = glXGetCurrentContext();
  ASSERT_TRUE(glXMakeCurrent(display, None, nullptr));
  presenter->context_ready();  // with no context current GLEW finds no OpenGL version
  ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Alert");
  EXPECT_EQ(shown[0].text,
            reinterpret_cast<const char*>(glewGetErrorString(GLEW_ERROR_NO_GL_VERSION)));
}

}  // namespace
}  // namespace stl2wrl
