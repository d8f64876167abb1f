// The Windows build's window program, stl2wrl.exe, end to end under wine on
// a private Xvfb, driven with xdotool as the Linux window program's test
// drives that one, and read back from the screen the same way: the expected
// screen is this build's headless host's --frame on the same names, so the
// window must show the software frame pixel for pixel. Outputs are held to
// the Linux host's on the same input. Skipped when wine, the X tools or the
// Windows build are missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/stl_fixture.h"
#include "tests/converter/window_session.h"
#include "tests/fresh_folder.h"
#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wine starts its server and desktop process for each session, and makes the
// prefix on its very first start: tens of seconds on a busy machine.
constexpr milliseconds wine_start_limit = 180s;
// Catches a program that never ends; the figures are printed.
constexpr milliseconds end_limit = 30s;
// Between the keys of a chord.
constexpr milliseconds key_pace = 200ms;
const std::string missing_file_title = "Unhandled Error #53";
const std::string unopened_file_title = "Unhandled Error #52";

// The display prefix beside the one tools/test_windows keeps, as
// with_display.sh names it: wine's desktop process binds to the display of
// the first program that starts it, so a prefix serves one Xvfb at a time.
std::string display_prefix() {
  const char* chosen = std::getenv("WINEPREFIX");
  if (chosen == nullptr) chosen = std::getenv("STL2WRL_WINEPREFIX");
  const char* home = std::getenv("HOME");
  const std::string usual =
      chosen ? chosen : std::string(home ? home : "/tmp") + "/.cache/stl2wrl-wine";
  return usual + "-display";
}

// The headless host of this build on `input` in a folder of its own: the
// output it writes for the names "in.stl" and "out.wrl", and when `frame` is
// given, its closing frame there.
std::string linux_output(const std::string& input, const std::string& frame = {}) {
  const fs::path folder = fresh_folder("stl2wrl-wine-linux-");
  write_file((folder / "in.stl").string(), input);
  std::vector<std::string> args = {"env", "-C", folder.string(), STL2WRL_BATCH};
  if (!frame.empty()) args.insert(args.end(), {"--frame", frame});
  args.insert(args.end(), {"in.stl", "out.wrl"});
  run_status(args);
  const std::string out =
      fs::exists(folder / "out.wrl") ? read_file((folder / "out.wrl").string()) : "(no output)";
  fs::remove_all(folder);
  return out;
}

// One run of stl2wrl.exe under wine on an X server of its own, in the display
// prefix, which it holds (flock) until its wine server has gone.
class WineSession final : public WindowSession {
 public:
  WineSession() : WindowSession(wine_start_limit, end_limit) {}
  ~WineSession() override {
    end_program();
    if (lock_ < 0) return;
    run_status({"wineserver", "-k"}, env());
    run_status({"wineserver", "-w"}, env());
    ::close(lock_);
  }

  // False when the server does not come up or the prefix cannot be held.
  // The program lies in `home_name`, a folder of the fresh one.
  bool open(const std::string& home_name = "program") {
    if (!open_server()) return false;
    prefix_ = display_prefix();
    fs::create_directories(prefix_);
    lock_ = ::open((prefix_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return false;
    make_folders("stl2wrl-wine-window-", STL2WRL_WINDOWS_WINDOW, "stl2wrl.exe", home_name);
    return true;
  }

  std::vector<std::string> env() const override {
    return {server_.display_env(), "WINEPREFIX=" + prefix_, "WINEARCH=win64", "WINEDEBUG=-all"};
  }

  // Starts the program from the other folder and waits for its window.
  bool start() { return start_in_elsewhere({STL2WRL_WINE_RUN, (home() / "stl2wrl.exe").string()}); }

  // Alt held while Return is pressed, at a person's pace; fast_alt_enters
  // presses them as fast as xdotool can.
  bool alt_enter() {
    const bool down = focus(window()) && run({"xdotool", "keydown", "alt"}) == 0;
    std::this_thread::sleep_for(key_pace);
    const bool pressed = down && run({"xdotool", "key", "Return"}) == 0;
    std::this_thread::sleep_for(key_pace);
    return run({"xdotool", "keyup", "alt"}) == 0 && pressed;
  }

  // Alt+Return `times` times as fast as xdotool presses keys (a few
  // milliseconds apart), as a person who knows the chord well does.
  bool fast_alt_enters(int times) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "5"};
    args.insert(args.end(), static_cast<std::size_t>(times), "alt+Return");
    return focus(window()) && run(args) == 0;
  }

 private:
  std::string prefix_;
  int lock_ = -1;
};

class WindowsWindowProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path folder = fresh_folder("stl2wrl-wine-expected-");
    const std::string frame = (folder / "closing.ppm").string();
    one_facet_output_ = linux_output(stl_bytes(1, one_facet()), frame);
    closing_frame_ = read_ppm(frame);
    fs::remove_all(folder);
  }

  void SetUp() override {
    if (!fs::exists(STL2WRL_WINDOWS_WINDOW))
      GTEST_SKIP() << "no Windows build at " << STL2WRL_WINDOWS_WINDOW
                   << " (bash tools/test_windows makes it)";
    for (const char* tool : {"wine", "wineserver", "Xvfb", "xdotool", "xwininfo"}) {
      if (!find_program(tool)) GTEST_SKIP() << tool << " is missing (installed by tools/bootstrap)";
    }
    ASSERT_TRUE(closing_frame_) << "stl2wrl-batch gave no closing frame";
    ASSERT_EQ(closing_frame_->width, frame_width);
    ASSERT_EQ(closing_frame_->height, frame_height);
  }

  static std::unique_ptr<WineSession> started_session(const std::string& home_name = "program") {
    auto session = std::make_unique<WineSession>();
    if (!session->open(home_name)) {
      ADD_FAILURE() << "no X server or no hold on the wine prefix";
      return nullptr;
    }
    if (!session->start()) {
      ADD_FAILURE() << "no window";
      return nullptr;
    }
    return session;
  }

  // Types the names of the one-facet input and waits for the closing prompt:
  // the screen is then the headless host's closing frame for the same names.
  static void reach_closing_prompt(WineSession& s) {
    write_file((s.home() / "in.stl").string(), stl_bytes(1, one_facet()));
    ASSERT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
    ASSERT_TRUE(s.type_line("in.stl"));
    ASSERT_TRUE(s.type_line("out.wrl"));
    ASSERT_EQ(s.shows(*closing_frame_), "");
  }

  // Types the names of a missing input and waits for the first report.
  static void reach_error_report(WineSession& s) {
    ASSERT_GE(s.wait_for_banner(*closing_frame_), 0) << "no banner";
    ASSERT_TRUE(s.type_line("missing.stl"));
    ASSERT_TRUE(s.type_line("out.wrl"));
    ASSERT_TRUE(eventually([&] { return !s.window_titled(missing_file_title).empty(); }))
        << "no report of the missing file";
  }

  static inline std::optional<Picture> closing_frame_;
  static inline std::string one_facet_output_;
};

// The banner, the two prompts with the typed names echoed, the closing
// prompt: row by row, then the whole window, against the software frame;
// then the output against the Linux host's.
TEST_F(WindowsWindowProgram, ShowsTheSoftwareFrameAndWritesWhatTheLinuxHostWrites) {
  auto s = started_session();
  ASSERT_TRUE(s);
  write_file((s->home() / "in.stl").string(), stl_bytes(1, one_facet()));
  const long long banner_ms = s->wait_for_banner(*closing_frame_);
  ASSERT_GE(banner_ms, 0) << "no banner";
  std::cout << "start under wine to banner on screen: " << banner_ms << " ms\n";
  EXPECT_EQ(s->size_of(s->window()), "640x400");

  ASSERT_TRUE(s->type_line("in.stl"));
  ASSERT_TRUE(s->type_line("out.wrl"));
  ASSERT_EQ(s->shows(*closing_frame_), "") << "the window differs from the software frame";
  const auto shot = s->screenshot();
  ASSERT_TRUE(shot);
  const fs::path kept =
      fs::canonical("/proc/self/exe").parent_path() / "windows_window_program_closing.ppm";
  fs::copy_file(s->shot_path(), kept, fs::copy_options::overwrite_existing);
  RecordProperty("closing_screenshot", kept.string());

  ASSERT_TRUE(s->focus(s->window()));
  const auto [status, exit_ms] = s->exit_after([&] { return s->keys({"space"}); });
  EXPECT_EQ(status, 0);
  std::cout << "closing key to exit under wine: " << exit_ms << " ms\n";

  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_output_);
  EXPECT_TRUE(fs::is_empty(s->elsewhere())) << "names resolved against the starting folder";
}

// Started from another folder, the program works in its own, whose name
// the ANSI code page cannot hold ("models"): the typed names reach the files
// there, and nothing in the folder it was started from.
TEST_F(WindowsWindowProgram, WorksInItsOwnFolderNamedOutsideTheCodePage) {
  auto s = started_session("модели");
  ASSERT_TRUE(s);
  reach_closing_prompt(*s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s->focus(s->window()));
  EXPECT_EQ(s->exit_after([&] { return s->keys({"space"}); }).first, 0);
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_output_);
  EXPECT_TRUE(fs::is_empty(s->elsewhere())) << "names resolved against the starting folder";
}

// Ten quick Alt+Return in the middle of a name: each one full screen or
// back, none of them an Enter that would take the half-typed name.
TEST_F(WindowsWindowProgram, FastAltEnterNeverTypesEnter) {
  constexpr int presses = 10;  // even: the window ends as it began
  auto s = started_session();
  ASSERT_TRUE(s);
  write_file((s->home() / "in.stl").string(), stl_bytes(1, one_facet()));
  ASSERT_GE(s->wait_for_banner(*closing_frame_), 0) << "no banner";
  ASSERT_TRUE(s->focus(s->window()));
  ASSERT_EQ(s->run({"xdotool", "type", "--delay", "20", "in"}), 0);
  ASSERT_TRUE(s->fast_alt_enters(presses));
  EXPECT_TRUE(eventually([&] { return s->size_of(s->window()) == "640x400"; }))
      << "not back in the window: " << s->size_of(s->window());
  ASSERT_TRUE(s->type_line(".stl"));
  ASSERT_TRUE(s->type_line("out.wrl"));
  EXPECT_EQ(s->shows(*closing_frame_), "") << "a half-typed name was taken";
  EXPECT_EQ(s->output({"xwininfo", "-root", "-tree"}).find("Unhandled Error"), std::string::npos)
      << "a report of a half-typed name";
  ASSERT_TRUE(s->focus(s->window()));
  EXPECT_EQ(s->exit_after([&] { return s->keys({"space"}); }).first, 0);
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_output_);
}

// Each read of the unopened file is the next report, found by its title as
// the box's window id may be reused; Return answers Yes, the default button.
TEST_F(WindowsWindowProgram, YesInTheErrorReportsCarriesOnToTheClosingPrompt) {
  auto s = started_session();
  ASSERT_TRUE(s);
  reach_error_report(*s);
  if (HasFatalFailure()) return;
  for (const std::string& title : {missing_file_title, unopened_file_title}) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(s->focus_titled(title));
    EXPECT_TRUE(s->program().running()) << "the report ended the program";
    ASSERT_TRUE(s->keys({"Return"}));
    ASSERT_TRUE(eventually([&] { return s->window_titled(title).empty(); }));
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

// Windows gives a Yes/No box no Escape; wine's box answers it with Cancel,
// which the program counts as No: the run ends at once, writing nothing.
TEST_F(WindowsWindowProgram, EscapeInTheErrorReportAnswersNoAndEnds) {
  auto s = started_session();
  ASSERT_TRUE(s);
  reach_error_report(*s);
  if (HasFatalFailure()) return;
  const auto [status, exit_ms] =
      s->exit_after([&] { return s->focus_titled(missing_file_title) && s->keys({"Escape"}); });
  EXPECT_EQ(status, 0);
  std::cout << "No in the report to exit under wine: " << exit_ms << " ms\n";
  EXPECT_FALSE(fs::exists(s->home() / "out.wrl"));
  EXPECT_FALSE(fs::exists(s->home() / "missing.stl"));
}

// Windowed, stretched, stretched and smoothed, kept proportions; then the
// same smoothed and windowed again. Alt+Enter is never a typed key, so the
// closing prompt goes on waiting.
TEST_F(WindowsWindowProgram, AltEnterGoesFullScreenAndBack) {
  auto s = started_session();
  ASSERT_TRUE(s);
  reach_closing_prompt(*s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s->focus(s->window()));

  ASSERT_TRUE(s->alt_enter());
  EXPECT_TRUE(eventually([&] {
    return s->size_of(s->window()) ==
           std::to_string(screen_width) + "x" + std::to_string(screen_height);
  })) << "not full screen: "
      << s->size_of(s->window());
  ASSERT_TRUE(s->alt_enter());
  ASSERT_TRUE(s->alt_enter());
  EXPECT_EQ(s->shows_matching(
                [&](const Picture& shot) { return letterbox_difference(shot, *closing_frame_); }),
            "");

  ASSERT_TRUE(s->alt_enter());
  ASSERT_TRUE(s->alt_enter());
  EXPECT_TRUE(eventually([&] { return s->size_of(s->window()) == "640x400"; }))
      << "not back in the window: " << s->size_of(s->window());
  EXPECT_EQ(s->shows(*closing_frame_), "");
  EXPECT_TRUE(s->program().running()) << "Alt+Enter ended the closing prompt";

  EXPECT_EQ(s->exit_after([&] { return s->keys({"space"}); }).first, 0);
  EXPECT_EQ(read_file((s->home() / "out.wrl").string()), one_facet_output_);
}

// The close button stops the conversion at the end of a statement: the
// output is the Linux host's output for the same input, cut at a line end.
TEST_F(WindowsWindowProgram, ClosingDuringAConversionKeepsWholeLines) {
  auto s = started_session();
  ASSERT_TRUE(s);
  const std::string input = big_stl();
  write_file((s->home() / "big.stl").string(), input);
  ASSERT_GE(s->wait_for_banner(*closing_frame_), 0) << "no banner";
  ASSERT_TRUE(s->type_line("big.stl"));
  ASSERT_TRUE(s->type_line("big.wrl"));
  const fs::path out = s->home() / "big.wrl";
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ignored;
        const std::uintmax_t n = fs::file_size(out, ignored);
        return !ignored && n >= well_under_way;
      },
      wine_start_limit))
      << "the conversion never got going";

  const auto [status, exit_ms] = s->exit_after([&] { return s->close_window(); });
  EXPECT_EQ(status, 0);
  std::cout << "close during a conversion under wine: exit " << exit_ms << " ms after\n";

  const std::string written = read_file(out.string());
  const std::string whole = linux_output(input);
  std::cout << "bytes written before the close: " << written.size() << " of " << whole.size()
            << "\n";
  ASSERT_GE(written.size(), 2u);
  EXPECT_LT(written.size(), whole.size()) << "the run finished before the close";
  EXPECT_EQ(written, whole.substr(0, written.size()));
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << "a line was cut";
  EXPECT_NE(written.find(big_point_cycle), std::string::npos) << "no point written";
}

}  // namespace
}  // namespace stl2wrl::testing
