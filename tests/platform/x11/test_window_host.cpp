// The window host in a real window: the probe program runs the real keyboard,
// renderer, presenter and window host under a private Xvfb, and the tests
// drive it from outside as a user would, with xdotool, xwininfo, xprop and a
// small Xlib tool of ours.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/window_test_support.h"

namespace stl2wrl {
namespace {

using namespace stl2wrl::testing;
using std::chrono::milliseconds;

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;

class WindowHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xwininfo", "xprop"}) {
      if (!find_program(tool)) GTEST_SKIP() << tool << " is missing (installed by tools/bootstrap)";
    }
    const std::string screen =
        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    if (!Xvfb::start(server_, {"-screen", "0", screen, "+extension", "GLX"})) {
      GTEST_SKIP() << "Xvfb is missing (installed by tools/bootstrap)";
    }
    char folder[] = "/tmp/window_host_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    frame_file_ = folder_ + "/frame.ppm";
  }

  void TearDown() override {
    probe_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::vector<std::string> env() const { return {server_.display_env()}; }

  // Starts the probe and waits for its window; the probe's first reports
  // (every watched word) come before it.
  void start_probe() {
    probe_ = std::make_unique<Child>(std::vector<std::string>{WINDOW_PROBE, frame_file_}, env());
    ASSERT_TRUE(probe_->started());
    const auto line =
        probe_->wait_for([](const std::string& l) { return l.rfind("window ", 0) == 0; });
    ASSERT_TRUE(line) << "no window";
    window_ = line->substr(7);
  }

  // Whether the probe has said `line`, or says it before the deadline.
  bool probe_says(const std::string& line, milliseconds timeout = kWindowTimeout) {
    for (const std::string& said : probe_->lines()) {
      if (said == line) return true;
    }
    return probe_->wait_for_line(line, timeout);
  }

  // Whether a frame has been saved, or is before the deadline.
  bool frame_saved() {
    const auto is_frame = [](const std::string& l) { return l.rfind("frame ", 0) == 0; };
    const auto& said = probe_->lines();
    return std::any_of(said.begin(), said.end(), is_frame) || probe_->wait_for(is_frame);
  }

  // The last value the probe reported for a word, or "" when none.
  std::string last_report(const std::string& word) {
    std::string value;
    for (const std::string& line : probe_->lines()) {
      if (line.rfind(word + " ", 0) == 0) value = line.substr(word.size() + 1);
    }
    return value;
  }

  int run(const std::vector<std::string>& args) { return run_status(args, env()); }
  std::string output(const std::vector<std::string>& args) { return run_output(args, env()); }

  void focus(const std::string& window) {
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", window}), 0);
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"xdotool", "key", "--clearmodifiers"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(run(args), 0);
  }
  void xdotool(const std::vector<std::string>& rest) {
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), rest.begin(), rest.end());
    ASSERT_EQ(run(args), 0);
  }

  // "WxH" of a window as xwininfo reports it.
  std::string size_of(const std::string& window) {
    return size_in_xwininfo(output({"xwininfo", "-id", window}));
  }

  std::string window_titled(const std::string& title) {
    return testing::window_titled(title, env());
  }

  // X reads back only what is on the screen, and with no window manager the
  // window may hang a pixel off it: it is moved to the corner first.
  std::optional<Picture> screenshot() {
    const std::string path = folder_ + "/shot.ppm";
    if (run({"xdotool", "windowmove", "--sync", window_, "0", "0"}) != 0) return std::nullopt;
    if (run({WINDOW_TOOL, "shot", window_, path}) != 0) return std::nullopt;
    return read_ppm(path);
  }

  // Waits until the window shows `want`; "" when it does, else the last difference.
  std::string shows(const Picture& want) {
    std::string difference = "no screenshot";
    eventually([&] {
      const auto shot = screenshot();
      difference = shot ? first_difference(*shot, want) : "no screenshot";
      return difference.empty();
    });
    return difference;
  }

  Picture saved_frame() {
    EXPECT_TRUE(frame_saved());
    auto frame = read_ppm(frame_file_);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(Picture{});
  }

  Xvfb server_;
  std::string folder_;
  std::string frame_file_;
  std::unique_ptr<Child> probe_;
  std::string window_;
};

TEST_F(WindowHost, OpensAt640x400TitledUntitledAndNotResizable) {
  start_probe();
  EXPECT_EQ(size_of(window_), "640x400");
  EXPECT_EQ(output({"xdotool", "search", "--name", "^Untitled$"}), window_ + "\n");
  const std::string hints = output({"xprop", "-id", window_, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("minimum size: 640 by 400"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 640 by 400"), std::string::npos) << hints;
}

TEST_F(WindowHost, ShowsTheSoftwareFramePixelForPixel) {
  start_probe();
  const Picture frame = saved_frame();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 400);
  EXPECT_EQ(shows(frame), "");
}

TEST_F(WindowHost, AResizeSnapsBackTo640x400) {
  start_probe();
  ASSERT_TRUE(frame_saved());
  Child sizes({WINDOW_TOOL, "sizes", window_}, env());
  ASSERT_TRUE(sizes.wait_for_line("ready"));
  xdotool({"windowsize", window_, "900", "700"});
  EXPECT_TRUE(sizes.wait_for_line("size 900 700"));
  EXPECT_TRUE(sizes.wait_for_line("size 640 400"));
  EXPECT_EQ(size_of(window_), "640x400");
}

TEST_F(WindowHost, TheCloseRequestSetsExitRequestAndTheWindowStays) {
  start_probe();
  const Picture frame = saved_frame();
  ASSERT_TRUE(probe_says("exit_request 0"));
  ASSERT_EQ(run({WINDOW_TOOL, "close", window_}), 0);
  EXPECT_TRUE(probe_says("exit_request 1"));
  ASSERT_EQ(run({WINDOW_TOOL, "close", window_}), 0);  // a second close changes nothing
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(probe_->running());
  EXPECT_EQ(size_of(window_), "640x400");
  EXPECT_EQ(shows(frame), "") << "the window still presents";
}

TEST_F(WindowHost, PauseAndBreakReachTheKeyOperations) {
  start_probe();
  focus(window_);
  xdotool({"keydown", "Pause"});
  EXPECT_TRUE(probe_says("held 100019 1"));
  EXPECT_TRUE(probe_says("suspend 1"));
  xdotool({"keyup", "Pause"});
  EXPECT_TRUE(probe_says("held 100019 0"));
  keys({"x"});  // ends the pause and is not typed
  EXPECT_TRUE(probe_says("suspend 0"));

  // Ctrl+Pause is Break, up as well as down, even when Ctrl goes up first.
  const std::size_t before_break = probe_->lines().size();
  xdotool({"keydown", "Control_L", "keydown", "Pause"});
  EXPECT_TRUE(probe_says("held 100318 1"));
  EXPECT_TRUE(probe_says("end_requested 1"));
  xdotool({"keyup", "Control_L", "keyup", "Pause"});
  EXPECT_TRUE(probe_says("held 100318 0"));
  const auto& lines = probe_->lines();
  EXPECT_TRUE(std::find(lines.begin() + before_break, lines.end(), "held 100019 1") == lines.end())
      << "Break was reported as Pause";

  // A key typed just before Pause keeps its place: it is typed, and the pause
  // that follows stays in force. Sent back to back, so that the window reads
  // both in one go.
  xdotool({"key", "--delay", "0", "a", "Pause"});
  EXPECT_TRUE(probe_says("key 97 30"));
  probe_->read_for(milliseconds(300));
  EXPECT_EQ(last_report("suspend"), "1");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "key 120 45") == lines.end())
      << "the key that ended the pause was typed";
  EXPECT_TRUE(probe_->running());
}

TEST_F(WindowHost, KeysReachTheKeyBufferThroughTheCallbacks) {
  start_probe();
  focus(window_);
  // X gives Ctrl+Enter, Ctrl+Backspace and Ctrl+Space other characters than
  // the translation expects; the host makes them the expected ones.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "key 97 30"},           {"shift+a", "key 65 30"},
      {"ctrl+a", "key 1 30"},       {"Return", "key 13 28"},
      {"ctrl+Return", "key 10 28"}, {"ctrl+m", "key 13 50"},
      {"BackSpace", "key 8 14"},    {"ctrl+BackSpace", "key 0 147"},
      {"space", "key 32 57"},       {"ctrl+space", "key 32 57"},
      {"Delete", "key 0 83"},       {"Up", "key 0 72"},
      {"F1", "key 0 59"},           {"F12", "key 0 134"},
      {"alt+x", "key 0 45"},
  };
  for (const auto& [key, line] : cases) {
    keys({key});
    EXPECT_TRUE(probe_->wait_for_line(line, milliseconds(5000))) << key;
  }
}

// With Ctrl held, a character key types what its row's Ctrl column says, not
// the control character X makes of it (X gives Ctrl+2, Ctrl+@ and Ctrl+` a
// NUL, Ctrl+3 an Escape, Ctrl+8 a Delete). A z follows each combination, so
// one that types nothing shows as the z alone.
TEST_F(WindowHost, CtrlCombinationsTypeTheCtrlColumnOfTheirKeysRow) {
  start_probe();
  focus(window_);
  const std::string z = "key 122 44";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ctrl+2", {"key 0 3", z}},
      {"ctrl+shift+2", {"key 0 3", z}},
      {"ctrl+grave", {z}},
      {"ctrl+3", {z}},
      {"ctrl+8", {z}},
      {"ctrl+Tab", {"key 0 148", z}},
      {"ctrl+6", {"key 30 7", z}},
      {"ctrl+bracketleft", {"key 27 26", z}},
      {"ctrl+a", {"key 1 30", z}},
      {"ctrl+shift+a", {"key 1 30", z}},
      {"ctrl+Return", {"key 10 28", z}},
  };
  for (const auto& [key, want] : cases) {
    const std::size_t before = probe_->lines().size();
    keys({key, "z"});
    ASSERT_TRUE(probe_->wait_for_line(z)) << key;
    std::vector<std::string> typed;
    const auto& lines = probe_->lines();
    std::copy_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                 std::back_inserter(typed),
                 [](const std::string& line) { return line.rfind("key ", 0) == 0; });
    EXPECT_EQ(typed, want) << key;
  }
}

TEST_F(WindowHost, LockStatesAndModifiersAreSeededAndPolled) {
  xdotool({"key", "Caps_Lock"});
  xdotool({"keydown", "Shift_L"});
  start_probe();
  EXPECT_TRUE(probe_says("held 100301 1"));  // seeded before the window
  EXPECT_TRUE(probe_says("held 100304 1"));
  focus(window_);
  xdotool({"keyup", "Shift_L"});
  EXPECT_TRUE(probe_says("held 100304 0"));
  xdotool({"key", "Caps_Lock"});
  EXPECT_TRUE(probe_says("held 100301 0"));  // polled
  xdotool({"key", "Num_Lock"});
  EXPECT_TRUE(probe_says("held 100300 1"));
}

TEST_F(WindowHost, AltEnterCyclesThroughFullScreenAndBack) {
  start_probe();
  const Picture frame = saved_frame();
  focus(window_);
  Child sizes({WINDOW_TOOL, "sizes", window_}, env());
  ASSERT_TRUE(sizes.wait_for_line("ready"));

  keys({"alt+Return"});
  EXPECT_TRUE(probe_says("mode 1"));
  EXPECT_TRUE(sizes.wait_for_line("size 1280 1024"));
  const std::string hints = output({"xprop", "-id", window_, "WM_NORMAL_HINTS"});
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << "full screen lifts the limit";

  keys({"alt+Return"});  // stretched and smoothed
  keys({"alt+Return"});
  EXPECT_TRUE(probe_says("mode 2"));
  // Kept proportions on 1280 x 1024: the frame at exactly twice its size
  // between black bars of 112 rows.
  Picture want{screen_width, screen_height, {}};
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const bool bar = y < 112 || y >= 912;
      want.rgb.push_back(bar ? 0 : frame.at(x / 2, (y - 112) / 2));
    }
  }
  EXPECT_EQ(shows(want), "");

  keys({"alt+Return"});
  keys({"alt+Return"});
  EXPECT_TRUE(probe_says("mode 0"));
  EXPECT_TRUE(sizes.wait_for_line("size 640 400"));
  EXPECT_EQ(shows(frame), "");
  const std::string back = output({"xprop", "-id", window_, "WM_NORMAL_HINTS"});
  EXPECT_NE(back.find("maximum size: 640 by 400"), std::string::npos) << back;
}

TEST_F(WindowHost, ADialogWaitsForItsAnswerWhileTheWindowRuns) {
  start_probe();
  ASSERT_TRUE(frame_saved());
  Child sizes({WINDOW_TOOL, "sizes", window_}, env());
  ASSERT_TRUE(sizes.wait_for_line("ready"));
  for (const auto& [key, answer] : {std::pair{"Return", "answer 6"}, {"Escape", "answer 7"}}) {
    focus(window_);
    keys({"F2"});
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = window_titled("Probe question")).empty(); }))
        << "no dialog";
    // The window thread is not held up by the dialog: a resize still snaps back.
    xdotool({"windowsize", window_, "700", "500"});
    EXPECT_TRUE(sizes.wait_for_line("size 700 500"));
    EXPECT_TRUE(sizes.wait_for_line("size 640 400"));
    EXPECT_FALSE(probe_says(answer, milliseconds(100))) << "answered before a key";
    focus(dialog);
    keys({key});
    EXPECT_TRUE(probe_says(answer)) << key;
    EXPECT_TRUE(eventually([&] { return window_titled("Probe question").empty(); }));
  }
}

class WindowHostWithoutDisplay : public ::testing::Test {};

TEST_F(WindowHostWithoutDisplay, EndsWithStatusOneSilently) {
  char folder[] = "/tmp/window_host_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string frame_file = std::string(folder) + "/frame.ppm";
  {
    Child probe({WINDOW_PROBE, frame_file}, {"DISPLAY=:9999"}, Errors::with_output);
    EXPECT_EQ(probe.wait_exit(), 1) << "no display";
    EXPECT_EQ(probe.rest_of_output(milliseconds(1000)), "");
  }
  // A server without OpenGL, and one whose 8-bit visuals offer no RGBA.
  const std::pair<const char*, std::vector<std::string>> servers[] = {
      {"no OpenGL", {"-extension", "GLX"}},
      {"no RGBA visual", {"-screen", "0", "640x480x8", "+extension", "GLX"}},
  };
  for (const auto& [name, arguments] : servers) {
    Xvfb server;
    if (!Xvfb::start(server, arguments)) continue;  // no Xvfb: the case above still ran
    Child probe({WINDOW_PROBE, frame_file}, {server.display_env()}, Errors::with_output);
    EXPECT_EQ(probe.wait_exit(), 1) << name;
    EXPECT_EQ(probe.rest_of_output(milliseconds(1000)), "") << name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace stl2wrl
