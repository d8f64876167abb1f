#pragma once
// One run of a window program under an X server of its own, driven and read
// back through X as a person would: the program is copied into `home` with
// its input files and started from `elsewhere`. The Linux window program's
// test and the one of stl2wrl.exe under wine differ only in how the program
// starts, what it is given and how long it may take; the rest is here.
// WINDOW_TOOL names our Xlib tool in each test that includes this.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/converter/stl_fixture.h"
#include "tests/converter/window_screen.h"
#include "tests/fresh_folder.h"
#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {

inline const std::string program_window_title = "Untitled";

// Enough facets that the conversion is still writing points seconds later.
inline constexpr int32_t big_count = 200'000;
// How far a big conversion gets before it is interrupted.
inline constexpr std::uintmax_t well_under_way = 64 * 1024;
// Every facet of the big input is the same, so its point lines repeat.
inline constexpr std::array<float, 9> big_facet = {1.5f, 2.25f, 3, 4, 5, 6, 7, 8, 9.5f};
inline const std::string big_point_cycle = " 1.5  2.25  3 ,\r\n 4  5  6 ,\r\n 7  8  9.5 ,\r\n";

inline std::string big_stl() {
  return stl_bytes(big_count, std::vector<Facet>(big_count, facets_from({big_facet})[0]));
}

inline long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

class WindowSession {
 public:
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;
  virtual ~WindowSession() {
    program_.reset();
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  std::filesystem::path home() const { return root_ / home_name_; }
  std::filesystem::path elsewhere() const { return root_ / "elsewhere"; }
  virtual std::vector<std::string> env() const { return {server_.display_env()}; }
  Child& program() { return *program_; }
  const std::string& window() const { return window_; }
  std::filesystem::path shot_path() const { return root_ / "shot.ppm"; }

  // Waits until row 2 of the banner is on the screen; the time from the start
  // in milliseconds, or -1 when it never comes.
  long long wait_for_banner(const Picture& closing_frame) {
    const bool shown = eventually(
        [&] {
          const auto shot = screenshot();
          return shot && rows_difference(*shot, closing_frame, 2, 2).empty();
        },
        start_limit_);
    return shown ? ms_since(started_) : -1;
  }

  int run(const std::vector<std::string>& args) { return run_status(args, env()); }
  std::string output(const std::vector<std::string>& args) { return run_output(args, env()); }

  bool focus(const std::string& window) {
    return run({"xdotool", "windowfocus", "--sync", window}) == 0;
  }
  bool keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"xdotool", "key", "--clearmodifiers"};
    args.insert(args.end(), names.begin(), names.end());
    return run(args) == 0;
  }
  // Types a line at a prompt of the program's window.
  bool type_line(const std::string& text) {
    return focus(window_) && run({"xdotool", "type", "--delay", "20", text}) == 0 &&
           keys({"Return"});
  }
  bool close_window() { return run({WINDOW_TOOL, "close", window_}) == 0; }

  std::string window_titled(const std::string& title) {
    return testing::window_titled(title, env());
  }
  // Focuses the window with this title once it is there and shown: a
  // window may be named before it is mapped, and X focuses only mapped ones.
  bool focus_titled(const std::string& title) {
    return eventually([&] {
      const std::string window = window_titled(title);
      return !window.empty() && focus(window);
    });
  }

  // What the window shows. X reads back only what is on the screen, and with
  // no window manager the window may hang a pixel off it: it is moved to the
  // corner first.
  std::optional<Picture> screenshot() {
    const std::string path = shot_path().string();
    if (run({"xdotool", "windowmove", "--sync", window_, "0", "0"}) != 0) return std::nullopt;
    if (run({WINDOW_TOOL, "shot", window_, path}) != 0) return std::nullopt;
    return read_ppm(path);
  }

  // Waits until the window shows `want`; "" when it does, else the last difference.
  std::string shows(const Picture& want) {
    return shows_matching([&](const Picture& shot) { return first_difference(shot, want); });
  }
  std::string shows_matching(const std::function<std::string(const Picture&)>& difference) {
    std::string last = "no screenshot";
    eventually([&] {
      const auto shot = screenshot();
      last = shot ? difference(*shot) : "no screenshot";
      return last.empty();
    });
    return last;
  }

  // "WxH" of a window as xwininfo reports it.
  std::string size_of(const std::string& window) {
    return size_in_xwininfo(output({"xwininfo", "-id", window}));
  }

  // Runs `action` and waits for the program to end: its exit status and the
  // milliseconds from the action's completion to the exit.
  std::pair<int, long long> exit_after(const std::function<bool()>& action) {
    if (!action()) return {-2, 0};
    const auto done = Clock::now();
    const int status = program_->wait_exit(end_limit_);
    return {status, ms_since(done)};
  }

 protected:
  // `start_limit` bounds the wait for the window and the banner, `end_limit`
  // the wait for the program's end: each only catches a hang.
  WindowSession(milliseconds start_limit, milliseconds end_limit)
      : start_limit_(start_limit), end_limit_(end_limit) {}

  // Starts the X server. False when it does not come up.
  bool open_server() {
    const std::string screen =
        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    return Xvfb::start(server_, {"-screen", "0", screen, "+extension", "GLX"}).has_value();
  }
  // Makes the two folders in a fresh one, `home` named `home_name`, with
  // `program` copied into it as `name`.
  void make_folders(const std::string& prefix, const std::string& program, const std::string& name,
                    const std::string& home_name = "program") {
    root_ = fresh_folder(prefix);
    home_name_ = home_name;
    std::filesystem::create_directory(home());
    std::filesystem::create_directory(elsewhere());
    std::filesystem::copy_file(program, home() / name);
  }

  // Runs `command` from `elsewhere` and waits for the program's window.
  bool start_in_elsewhere(const std::vector<std::string>& command) {
    started_ = Clock::now();
    std::vector<std::string> args = {"env", "-C", elsewhere().string()};
    args.insert(args.end(), command.begin(), command.end());
    program_ = std::make_unique<Child>(args, env());
    if (!program_->started()) return false;
    return eventually([&] { return !(window_ = window_titled(program_window_title)).empty(); },
                      start_limit_);
  }

  // Ends the program before what it runs in goes away.
  void end_program() { program_.reset(); }

  Xvfb server_;

 private:
  const milliseconds start_limit_;
  const milliseconds end_limit_;
  std::filesystem::path root_;
  std::string home_name_ = "program";
  std::unique_ptr<Child> program_;
  std::string window_;
  Clock::time_point started_;
};

}  // namespace stl2wrl::testing
