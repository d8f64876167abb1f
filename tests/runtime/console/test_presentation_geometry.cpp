// The presentation's arithmetic and window-size decisions, which need no window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/presentation_geometry.h"
#include "runtime/console/window_sizing.h"

namespace stl2wrl {
namespace {

struct RectangleCase {
  const char* name;
  int32_t sw, sh, ww, wh, mode, smooth;
  PresentationRectangle want;
};

TEST(FrameRectangle, PlacesTheFrameForEachModeAndWindow) {
  using L = Letterbox;
  const RectangleCase cases[] = {
      {"windowed at the frame's size",
       640,
       400,
       640,
       400,
       0,
       1,
       {0, 0, 639, 399, 1.0f, 1.0f, L::none, false}},
      {"windowed in a larger window: 1:1 at the top-left",
       640,
       400,
       800,
       600,
       0,
       1,
       {0, 0, 639, 399, 1.0f, 1.0f, L::none, false}},
      {"full screen at the frame's size needs no scaling",
       640,
       400,
       640,
       400,
       2,
       1,
       {0, 0, 639, 399, 1.0f, 1.0f, L::none, false}},
      {"stretched fills the screen",
       640,
       400,
       1920,
       1080,
       1,
       0,
       {0, 0, 1919, 1079, 3.0f, 2.7f, L::none, false}},
      {"stretched and smoothed",
       640,
       400,
       1920,
       1080,
       1,
       1,
       {0, 0, 1919, 1079, 3.0f, 2.7f, L::none, true}},
      {"kept proportions on a wide screen: 96-pixel bars left and right",
       640,
       400,
       1920,
       1080,
       2,
       0,
       {96, 0, 1823, 1079, 2.7f, 2.7f, L::left_right, false}},
      {"kept proportions on a tall screen: bars top and bottom",
       640,
       400,
       1080,
       1920,
       2,
       0,
       {0, 623, 1079, 1297, 1.6875f, 1.6875f, L::top_bottom, false}},
      {"kept proportions at an equal aspect fills the screen",
       640,
       400,
       1280,
       800,
       2,
       1,
       {0, 0, 1279, 799, 2.0f, 2.0f, L::none, true}},
      {"kept proportions on 1280 x 1024: 112-pixel bars",
       640,
       400,
       1280,
       1024,
       2,
       0,
       {0, 112, 1279, 911, 2.0f, 2.0f, L::top_bottom, false}},
      // 2.5 x 5 = 12.5 rounds to even 12, where half-up would give 13.
      {"a width of exactly n.5 rounds to even",
       500,
       200,
       100,
       5,
       2,
       0,
       {44, 0, 55, 4, 12.0f / 500, 5.0f / 200, L::left_right, false}},
      // 10 / 4 = 2.5 rounds to even 2.
      {"a height of exactly n.5 rounds to even",
       800,
       200,
       10,
       100,
       2,
       0,
       {0, 49, 9, 50, 10.0f / 800, 2.0f / 200, L::top_bottom, false}},
  };
  for (const RectangleCase& c : cases) {
    EXPECT_EQ(frame_rectangle(c.sw, c.sh, c.ww, c.wh, c.mode, c.smooth), c.want) << c.name;
  }
}

TEST(FrameRectangle, MapsFramePointsAndSpansIntoTheWindow) {
  const PresentationRectangle r = frame_rectangle(640, 400, 1920, 1080, 2, 0);
  // The whole frame covers exactly the rectangle, its last pixel included.
  EXPECT_EQ(map_point(0, r.scale_x, r.left), 96);
  EXPECT_EQ(map_point(0, r.scale_x, r.left) + map_span(640, r.scale_x) - 1, r.right);
  EXPECT_EQ(map_point(0, r.scale_y, r.top) + map_span(400, r.scale_y) - 1, r.bottom);
  // 1.5 rounds to even 2, 2.5 to 2; a span covers every pixel it touches.
  EXPECT_EQ(map_point(1, 1.5f, 0), 2);
  EXPECT_EQ(map_point(5, 0.5f, 10), 12);
  EXPECT_EQ(map_span(3, 1.5f), 5);
  EXPECT_EQ(map_span(1, 2.7f), 3);
}

TEST(FrameRectangle, AFlippedDestinationDrawsItsSourceFlipped) {
  // Right to left and bottom to top over a 2 x 3 source corner.
  PixelRect destination{9, 7, 2, 3};
  PixelRect source{0, 0, 1, 2};
  sort_corners(destination, source);
  EXPECT_EQ(destination, (PixelRect{2, 3, 9, 7}));
  EXPECT_EQ(source, (PixelRect{1, 2, 0, 0}));

  // Into the 2.7 x 2.7 letterboxed rectangle: 8 x 5 frame pixels cover 22 x 14
  // window pixels, starting 96 pixels in.
  const PresentationRectangle r = frame_rectangle(640, 400, 1920, 1080, 2, 0);
  EXPECT_EQ(window_rect(destination, r), (PixelRect{101, 8, 122, 21}));
}

TEST(LetterboxBars, FillTheWindowBesideTheFrame) {
  struct Case {
    const char* name;
    int32_t ww, wh;
    std::vector<PixelRect> bars;
  };
  const Case cases[] = {
      {"wide screen: left and right", 1920, 1080, {{0, 0, 95, 1079}, {1824, 0, 1919, 1079}}},
      {"tall screen: top and bottom", 1080, 1920, {{0, 0, 1079, 622}, {0, 1298, 1079, 1919}}},
      {"equal aspect: no bars", 1280, 800, {}},
  };
  for (const Case& c : cases) {
    const PresentationRectangle r = frame_rectangle(640, 400, c.ww, c.wh, 2, 0);
    EXPECT_EQ(letterbox_bars(r, c.ww, c.wh), c.bars) << c.name;
  }
  // A rectangle flush with one edge leaves only the bar at the other.
  PresentationRectangle flush{0, 0, 99, 49, 1.0f, 1.0f, Letterbox::left_right, false};
  EXPECT_EQ(letterbox_bars(flush, 120, 50), (std::vector<PixelRect>{{100, 0, 119, 49}}));
}

TEST(TextureCorners, SampleInsideTheOutermostTexelsOfAPaddedTexture) {
  // The 640 x 400 frame padded to 1024 x 512: the corners stay in texels 0
  // and 639 across, 0 and 399 down, never reaching the padding.
  const TextureCorners t = texture_corners(PixelRect{0, 0, 639, 399}, 1024, 512);
  EXPECT_GT(t.u1, 0.0f);
  EXPECT_LT(t.u1, 1.0f / 1024);
  EXPECT_GT(t.u2, 639.0f / 1024);
  EXPECT_LT(t.u2, 640.0f / 1024);
  EXPECT_GT(t.v1, 0.0f);
  EXPECT_LT(t.v1, 1.0f / 512);
  EXPECT_GT(t.v2, 399.0f / 512);
  EXPECT_LT(t.v2, 400.0f / 512);
}

TEST(PadToPowerOfTwo, RepeatsTheLastColumnAndRow) {
  // 3 x 2, every pixel distinct.
  const std::vector<uint32_t> picture = {1, 2, 3, 4, 5, 6};
  int32_t w = 0;
  int32_t h = 0;
  const std::vector<uint32_t> padded = pad_to_power_of_two(picture.data(), 3, 2, w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(padded, (std::vector<uint32_t>{1, 2, 3, 3, 4, 5, 6, 6}));

  const std::vector<uint32_t> column = {7, 8, 9};  // 1 x 3
  const std::vector<uint32_t> tall = pad_to_power_of_two(column.data(), 1, 3, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(tall, (std::vector<uint32_t>{7, 8, 9, 9}));
}

class RecordingWindow final : public WindowOps {
 public:
  void reshape_window(int32_t width, int32_t height) override {
    calls.push_back("reshape " + std::to_string(width) + "x" + std::to_string(height));
  }
  void enter_full_screen() override { calls.push_back("full screen"); }
  void post_redisplay() override { calls.push_back("redisplay"); }
  void swap_buffers() override { calls.push_back("swap"); }

  std::vector<std::string> calls;
};

class WindowSizingTest : public ::testing::Test {
 protected:
  void request(int32_t mode) { requests.fullscreen_request.store(mode); }
  int32_t mode() const { return requests.fullscreen_mode.load(); }
  // One presentation's worth of size decisions.
  void present() {
    sizing.keep_frame_size(640, 400);
    sizing.switch_full_screen(640, 400);
  }

  PresentationRequests requests;
  RecordingWindow window;
  WindowSizing sizing{requests, window};
};

TEST_F(WindowSizingTest, AUserResizeIsUndoneAtTheNextPresentation) {
  sizing.reshaped(640, 400);
  present();
  EXPECT_TRUE(window.calls.empty());

  sizing.reshaped(1280, 1024);  // maximised
  EXPECT_TRUE(sizing.redraw_forced());
  present();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"reshape 640x400", "redisplay"}));
  EXPECT_TRUE(sizing.resize_pending());
  sizing.reshaped(640, 400);
  EXPECT_FALSE(sizing.resize_pending());
}

TEST_F(WindowSizingTest, FullScreenRequestsWaitForTheFirstReshape) {
  request(1);
  present();
  EXPECT_TRUE(window.calls.empty());  // the window has not reported its size yet
  EXPECT_EQ(mode(), 0);
  sizing.reshaped(640, 400);
  present();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"full screen"}));
  EXPECT_EQ(mode(), 1);
  EXPECT_FALSE(sizing.request_pending());
}

TEST_F(WindowSizingTest, SwitchesBetweenModesAndBackToTheWindow) {
  sizing.reshaped(640, 400);
  request(1);
  present();
  sizing.reshaped(1920, 1080);
  // From one full-screen mode to the other the window stays as it is.
  request(2);
  present();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"full screen"}));
  EXPECT_EQ(mode(), 2);
  // Full screen keeps the screen's size: no snapping back to the frame.
  present();
  EXPECT_EQ(window.calls.size(), 1u);

  request(0);
  present();
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"full screen", "reshape 640x400", "redisplay"}));
  EXPECT_EQ(mode(), 0);
  EXPECT_TRUE(sizing.resize_pending());
  // Until the window has its size back, a new request waits.
  request(1);
  present();
  EXPECT_EQ(mode(), 0);
  sizing.reshaped(640, 400);
  present();
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(window.calls.back(), "full screen");
}

}  // namespace
}  // namespace stl2wrl
