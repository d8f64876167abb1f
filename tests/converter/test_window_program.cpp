// The window program end to end: stl2wrl copied into a folder of its own with
// its input, started from another folder under a private Xvfb, and driven as
// a person would drive it, with xdotool, xwininfo and a small Xlib tool of
// ours. The expected screen comes from the headless host run on the same
// names, so the window must show the software frame pixel for pixel.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/converter/stl_fixture.h"
#include "tests/converter/window_session.h"
#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

// An orderly end takes a display pass or two (16 ms each), or one poll of the
// closing prompt (100 ms). The figures are printed; the bound only catches a
// process that never ends, since a busy two-core machine takes seconds.
constexpr milliseconds prompt_end_limit{10000};

std::vector<std::string> one_facet_points() {
  return {" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"};
}
std::vector<std::string> one_facet_index() {
  return {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"};
}

// One run of the window program under an X server of its own.
class Session final : public WindowSession {
 public:
  Session() : WindowSession(kWindowTimeout, kWindowTimeout) {}

  // False when the server does not come up.
  bool open() {
    if (!open_server()) return false;
    make_folders("stl2wrl-window-", STL2WRL_WINDOW, "stl2wrl");
    return true;
  }
  // Starts the program and waits for its window.
  bool start() { return start_in_elsewhere({(home() / "stl2wrl").string()}); }
};

class WindowProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/stl2wrl-expected-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    const fs::path folder = pattern;
    write_file((folder / "in.stl").string(), stl_bytes(1, one_facet()));
    const std::string frame = (folder / "closing.ppm").string();
    const int status = run_status(
        {"env", "-C", folder.string(), STL2WRL_BATCH, "--frame", frame, "in.stl", "out.wrl"});
    if (status == 0) closing_frame_ = read_ppm(frame);
    fs::remove_all(folder);
  }

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo"}) {
      if (!find_program(tool)) GTEST_SKIP() << tool << " is missing (installed by tools/bootstrap)";
    }
    ASSERT_TRUE(closing_frame_) << "stl2wrl-batch gave no closing frame";
    ASSERT_EQ(closing_frame_->width, frame_width);
    ASSERT_EQ(closing_frame_->height, frame_height);
  }

  // A fresh session with the program started and its window found; nothing
  // when either fails.
  static std::unique_ptr<Session> started_session() {
    auto session = std::make_unique<Session>();
    if (!session->open()) {
      ADD_FAILURE() << "no X server";
      return nullptr;
    }
    if (!session->start()) {
      ADD_FAILURE() << "no window";
      return nullptr;
    }
    return session;
  }

  // Writes the one-facet input into the program's folder, types both names
  // and waits for the closing prompt. The screen is then exactly the frame
  // the headless host shows at its end for the same names.
  void reach_closing_prompt(Session& s) {
    write_file((s.home() / "in.stl").string(), stl_bytes(1, one_facet()));
    ASSERT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
    ASSERT_TRUE(s.type_line("in.stl"));
    ASSERT_TRUE(s.type_line("out.wrl"));
    ASSERT_EQ(s.shows(*closing_frame_), "");
  }

  // Starts the conversion of the big input and waits until it is well under
  // way; returns how to read the size of its output file (0 while unreadable).
  static std::function<std::uintmax_t()> start_big_conversion(Session& s) {
    write_file((s.home() / "big.stl").string(), big_stl());
    EXPECT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
    EXPECT_TRUE(s.type_line("big.stl"));
    EXPECT_TRUE(s.type_line("big.wrl"));
    const fs::path out = s.home() / "big.wrl";
    auto size = [out]() -> std::uintmax_t {
      std::error_code ignored;
      const std::uintmax_t n = fs::file_size(out, ignored);
      return ignored ? 0 : n;
    };
    EXPECT_TRUE(eventually([&] { return size() >= well_under_way; }))
        << "the conversion never got going";
    return size;
  }

  static std::string one_facet_vrml() { return vrml_text(one_facet_points(), one_facet_index()); }

  static inline std::optional<Picture> closing_frame_;
};

TEST_F(WindowProgram, ConvertsFromAnotherFolderAndEndsOnAKey) {
  auto s = started_session();
  ASSERT_TRUE(s);
  write_file((s->home() / "in.stl").string(), stl_bytes(1, one_facet()));
  const long long banner_ms = s->wait_for_banner(*closing_frame_);
  ASSERT_GE(banner_ms, 0) << "no banner";
  RecordProperty("start_to_banner_ms", std::to_string(banner_ms));
  std::cout << "start to banner on screen: " << banner_ms << " ms\n";

  ASSERT_TRUE(s->type_line("in.stl"));
  ASSERT_TRUE(s->type_line("out.wrl"));
  ASSERT_EQ(s->shows(*closing_frame_), "") << "the window differs from the software frame";
  // Kept next to the test binary for a person to look at.
  const auto shot = s->screenshot();
  ASSERT_TRUE(shot);
  const fs::path kept =
      fs::canonical("/proc/self/exe").parent_path() / "window_program_closing.ppm";
  fs::copy_file(s->shot_path(), kept, fs::copy_options::overwrite_existing);
  RecordProperty("closing_screenshot", kept.string());

  ASSERT_TRUE(s->focus(s->window()));
  const auto [status, exit_ms] = s->exit_after([&] { return s->keys({"space"}); });
  EXPECT_EQ(status, 0);
  RecordProperty("closing_key_to_exit_ms", std::to_string(exit_ms));
  std::cout << "closing key to exit: " << exit_ms << " ms\n";
  EXPECT_LT(exit_ms, prompt_end_limit.count());

  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_vrml());
  EXPECT_TRUE(fs::is_empty(s->elsewhere())) << "names resolved against the starting folder";
}

// Every orderly end other than the closing key, from where a person would
// use it: each ends at once with status 0 and without the closing prompt
// (which would wait for a key).
TEST_F(WindowProgram, EveryOtherWayOfEndingExitsPromptlyWithStatusZero) {
  struct Ending {
    const char* name;
    std::function<void(Session&)> reach;
    std::function<bool(Session&)> end;
    bool output_complete;  // else no output file at all
  };
  const auto at_first_prompt = [](Session& s) {
    ASSERT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
  };
  const auto at_closing_prompt = [this](Session& s) { reach_closing_prompt(s); };
  const auto at_error_report = [](Session& s) {
    ASSERT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
    ASSERT_TRUE(s.type_line("missing.stl"));
    ASSERT_TRUE(s.type_line("out.wrl"));
    ASSERT_TRUE(eventually([&] { return !s.window_titled("Unhandled Error #53").empty(); }));
  };
  const std::vector<Ending> endings = {
      {"close at the first prompt", at_first_prompt, [](Session& s) { return s.close_window(); },
       false},
      {"Ctrl+Break at the first prompt", at_first_prompt,
       [](Session& s) { return s.focus(s.window()) && s.keys({"ctrl+Pause"}); }, false},
      {"close at the closing prompt", at_closing_prompt,
       [](Session& s) { return s.close_window(); }, true},
      {"No in the error report", at_error_report,
       [](Session& s) {
         return s.focus(s.window_titled("Unhandled Error #53")) && s.keys({"Escape"});
       },
       false},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    auto s = started_session();
    ASSERT_TRUE(s);
    e.reach(*s);
    if (HasFatalFailure()) return;
    const auto [status, exit_ms] = s->exit_after([&] { return e.end(*s); });
    EXPECT_EQ(status, 0);
    std::cout << e.name << ": exit " << exit_ms << " ms after the request\n";
    EXPECT_LT(exit_ms, prompt_end_limit.count());
    const fs::path out = s->home() / "out.wrl";
    if (e.output_complete) {
      EXPECT_EQ(read_file(out.string()), one_facet_vrml());
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(fs::exists(s->home() / "missing.stl"));
  }
}

TEST_F(WindowProgram, YesInTheErrorReportCarriesOnToTheClosingPrompt) {
  auto s = started_session();
  ASSERT_TRUE(s);
  ASSERT_GE(s->wait_for_banner(*closing_frame_), 0) << "no banner";
  ASSERT_TRUE(s->type_line("missing.stl"));
  ASSERT_TRUE(s->type_line("out.wrl"));
  // Each read of the unopened file is the next report; the box's window id
  // may be reused, so each is found by its title.
  for (const char* title : {"Unhandled Error #53", "Unhandled Error #52"}) {
    std::string box;
    ASSERT_TRUE(eventually([&] { return !(box = s->window_titled(title)).empty(); })) << title;
    EXPECT_TRUE(s->program().running()) << "the report does not end the program";
    ASSERT_TRUE(s->focus(box));
    ASSERT_TRUE(s->keys({"Return"}));
    ASSERT_TRUE(eventually([&] { return s->window_titled(title).empty(); })) << title;
  }
  EXPECT_EQ(s->shows_matching([&](const Picture& shot) {
    return rows_difference(shot, *closing_frame_, 25, 25);
  }),
            "")
      << "no closing prompt";
  EXPECT_EQ(s->output({"xwininfo", "-root", "-tree"}).find("Unhandled Error"), std::string::npos)
      << "a third report";
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), vrml_text({}, {"]"}));
  ASSERT_TRUE(s->focus(s->window()));
  EXPECT_EQ(s->exit_after([&] { return s->keys({"space"}); }).first, 0);
}

// The conversion stops at the end of a statement: the output is a run's
// output cut at a line end.
TEST_F(WindowProgram, ClosingDuringAConversionKeepsWholeLines) {
  auto s = started_session();
  ASSERT_TRUE(s);
  start_big_conversion(*s);
  ASSERT_FALSE(HasFailure());
  const fs::path out = s->home() / "big.wrl";

  const auto [status, exit_ms] = s->exit_after([&] { return s->close_window(); });
  EXPECT_EQ(status, 0);
  std::cout << "close during a conversion: exit " << exit_ms << " ms after the request\n";
  EXPECT_LT(exit_ms, prompt_end_limit.count());

  const std::string written = read_file(out.string());
  std::cout << "bytes written before the close: " << written.size() << "\n";
  const std::string all = vrml_text({}, {});
  const std::string header = all.substr(0, all.find("]\r\n"));
  std::string expected = header;
  while (expected.size() < written.size()) expected += big_point_cycle;
  ASSERT_GE(written.size(), header.size());
  EXPECT_EQ(written, expected.substr(0, written.size()));
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << "a line was cut";
  EXPECT_LT(written.size(), header.size() + big_point_cycle.size() * big_count)
      << "the run finished its points before the close";
}

TEST_F(WindowProgram, TheKeyThatEndsAPauseIsNotTyped) {
  auto s = started_session();
  ASSERT_TRUE(s);
  write_file((s->home() / "in.stl").string(), stl_bytes(1, one_facet()));
  ASSERT_GE(s->wait_for_banner(*closing_frame_), 0) << "no banner";
  ASSERT_TRUE(s->focus(s->window()));
  ASSERT_TRUE(s->keys({"Pause"}));
  ASSERT_TRUE(s->keys({"x"}));
  ASSERT_TRUE(s->type_line("in.stl"));
  ASSERT_TRUE(s->type_line("out.wrl"));
  // The echo line reads " in.stl > out.wrl", with no x anywhere.
  EXPECT_EQ(s->shows(*closing_frame_), "");
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_vrml());
}

TEST_F(WindowProgram, APauseHoldsARunningConversionUntilTheNextKey) {
  auto s = started_session();
  ASSERT_TRUE(s);
  const auto size = start_big_conversion(*s);
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(s->keys({"Pause"}));
  // The program stops at its next statement end; nothing is written after.
  std::this_thread::sleep_for(milliseconds(200));
  const std::uintmax_t paused = size();
  std::this_thread::sleep_for(milliseconds(700));
  EXPECT_EQ(size(), paused) << "the conversion went on during the pause";
  EXPECT_TRUE(s->program().running());

  ASSERT_TRUE(s->keys({"x"}));
  EXPECT_TRUE(eventually([&] { return size() > paused; })) << "the key did not resume";
  EXPECT_EQ(s->exit_after([&] { return s->close_window(); }).first, 0);
}

TEST_F(WindowProgram, AResizeOrAMaximiseSnapsBack) {
  auto s = started_session();
  ASSERT_TRUE(s);
  reach_closing_prompt(*s);
  Child sizes({WINDOW_TOOL, "sizes", s->window()}, s->env());
  ASSERT_TRUE(sizes.wait_for_line("ready"));
  const std::pair<std::string, std::string> requests[] = {
      {"900", "700"},    // a drag of the border
      {"100%", "100%"},  // what a maximise asks for
  };
  for (const auto& [width, height] : requests) {
    SCOPED_TRACE(width + "x" + height);
    ASSERT_EQ(s->run({"xdotool", "windowsize", s->window(), width, height}), 0);
    const std::string asked =
        width == "100%" ? std::to_string(screen_width) + " " + std::to_string(screen_height)
                        : width + " " + height;
    EXPECT_TRUE(sizes.wait_for_line("size " + asked));
    EXPECT_TRUE(sizes.wait_for_line("size 640 400"));
    EXPECT_EQ(s->size_of(s->window()), "640x400");
    EXPECT_EQ(s->shows(*closing_frame_), "");
  }
  EXPECT_TRUE(s->program().running());
}

// Windowed, stretched, stretched and smoothed, kept proportions, the same
// smoothed, windowed again; Alt+Enter is never a typed key, so the closing
// prompt it is pressed at goes on waiting.
TEST_F(WindowProgram, AltEnterFiveTimesReturnsToTheWindow) {
  auto s = started_session();
  ASSERT_TRUE(s);
  reach_closing_prompt(*s);
  Child sizes({WINDOW_TOOL, "sizes", s->window()}, s->env());
  ASSERT_TRUE(sizes.wait_for_line("ready"));
  ASSERT_TRUE(s->focus(s->window()));

  ASSERT_TRUE(s->keys({"alt+Return"}));
  EXPECT_TRUE(sizes.wait_for_line("size 1920 1080"));
  ASSERT_TRUE(s->keys({"alt+Return"}));
  ASSERT_TRUE(s->keys({"alt+Return"}));
  EXPECT_EQ(s->shows_matching(
                [&](const Picture& shot) { return letterbox_difference(shot, *closing_frame_); }),
            "");

  ASSERT_TRUE(s->keys({"alt+Return"}));
  ASSERT_TRUE(s->keys({"alt+Return"}));
  EXPECT_TRUE(sizes.wait_for_line("size 640 400"));
  EXPECT_EQ(s->size_of(s->window()), "640x400");
  EXPECT_EQ(s->shows(*closing_frame_), "");
  EXPECT_TRUE(s->program().running()) << "Alt+Enter ended the closing prompt";

  EXPECT_EQ(s->exit_after([&] { return s->keys({"space"}); }).first, 0);
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_vrml());
}

}  // namespace
}  // namespace stl2wrl::testing
