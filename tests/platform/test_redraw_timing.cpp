// When the window redraws, without a window: the ticks each window platform
// runs on its own timer, recorded by a fake, and the presentation's choice
// of whether to draw and to show, step by step. The real windows are held to
// the same by the window tests (test_window_host, test_presenter_gl and,
// under wine, test_win32_window).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/console/redraw_timing.h"

namespace stl2wrl {
namespace {

class RecordingTicks final : public RedisplayTicks {
 public:
  void post_redisplay() override { calls.push_back("redisplay"); }
  void tick_after(std::chrono::milliseconds delay) override {
    calls.push_back("tick after " + std::to_string(delay.count()) + " ms");
  }
  void rest(std::chrono::milliseconds how_long) override {
    calls.push_back("rest " + std::to_string(how_long.count()) + " ms");
  }
  std::vector<std::string> calls;
};

TEST(RedrawTiming, TicksComeSixtyTimesASecondWithARestInEach) {
  RecordingTicks ticks;
  start_redisplay_ticks(ticks);
  EXPECT_EQ(ticks.calls, std::vector<std::string>{"tick after 8 ms"});
  ticks.calls.clear();
  redisplay_tick(ticks);
  // The rest and the wait after it make one frame of a sixtieth of a second.
  EXPECT_EQ(ticks.calls,
            (std::vector<std::string>{"redisplay", "rest 4 ms", "tick after 12 ms"}));
}

TEST(RedrawTiming, TheRealRestWaits) {
  struct Resting final : RedisplayTicks {
    void post_redisplay() override {}
    void tick_after(std::chrono::milliseconds) override {}
  } ticks;
  const auto before = std::chrono::steady_clock::now();
  ticks.rest(kRedisplayRest);
  EXPECT_GE(std::chrono::steady_clock::now() - before, kRedisplayRest);
}

class NoWindow final : public WindowOps {
 public:
  void reshape_window(int32_t, int32_t) override {}
  void enter_full_screen() override {}
  void post_redisplay() override {}
  void swap_buffers() override {}
};

// What happens before a presentation asks whether it draws.
enum class Before { nothing, reshaped, full_screen_asked, request_taken, drawn };

struct PacingStep {
  const char* label;
  Before before;
  bool frame_is_new;
  uint64_t rendered;
  bool draws;
};

TEST(RedrawTiming, APresentationDrawsOnlyWhenSomethingChanged) {
  const PacingStep steps[] = {
      {"no frame rendered yet", Before::nothing, false, 0, false},
      {"the first frame", Before::nothing, true, 1, true},
      {"not drawn yet, asked again", Before::nothing, false, 1, true},
      {"drawn: nothing new", Before::drawn, false, 1, false},
      {"a frame rendered since", Before::nothing, false, 2, true},
      {"drawn again", Before::drawn, false, 2, false},
      {"a new size forces a redraw", Before::reshaped, false, 2, true},
      {"which the drawing takes as done", Before::drawn, false, 2, false},
      {"a full-screen request waits", Before::full_screen_asked, false, 2, true},
      {"and draws until it is carried out", Before::drawn, false, 2, true},
      {"carried out", Before::request_taken, false, 2, false},
      {"a new frame of the same number", Before::nothing, true, 2, true},
  };
  PresentationRequests requests;
  NoWindow window;
  WindowSizing sizing(requests, window);
  PresentationPacing pacing;
  uint64_t last_rendered = 0;
  for (const PacingStep& step : steps) {
    SCOPED_TRACE(step.label);
    switch (step.before) {
      case Before::nothing:
        break;
      case Before::reshaped:
        sizing.reshaped(WindowSizing::kStartWidth, WindowSizing::kStartHeight);
        break;
      case Before::full_screen_asked:
        requests.fullscreen_request.store(1);
        break;
      case Before::request_taken:
        requests.fullscreen_request.store(PresentationRequests::kNoRequest);
        break;
      case Before::drawn:
        pacing.drawn(last_rendered);
        break;
    }
    EXPECT_EQ(pacing.draws(step.frame_is_new, step.rendered, sizing), step.draws);
    last_rendered = step.rendered;
  }
}

TEST(RedrawTiming, APauseKeepsTheLastImageShown) {
  RequestWords words;
  EXPECT_TRUE(PresentationPacing::shows(words));
  words.suspend_flag.store(1);
  EXPECT_FALSE(PresentationPacing::shows(words));
}

}  // namespace
}  // namespace stl2wrl
