// A small window program for the window tests: the real keyboard, frame
// renderer, presenter and window host around a fixed text page, with a
// display thread like the program's. It reports on standard output, one line
// each, whatever the tests look for:
//   window <id>            the window exists
//   frame <n>              frame n is finished and saved to the frame file
//   <word> <value>         a watched word changed (suspend, end_requested,
//                          exit_request, mode, held <code>)
//   key <char> <scan>      a KeyBuffer entry, taken as line input would
//   answer <button>        the answer of the dialog that F2 opens
// Usage: window_probe <frame file> [freeglut options]

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/opengl/presenter.h"
#include "platform/sdl/sdl_message_box.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_window.h"
#include "runtime/console/keyboard.h"
#include "runtime/console/software_frame.h"
#include "runtime/console/text_screen.h"
#include "runtime/frame/error_protocol.h"
#include "runtime/frame/frame_file.h"

using namespace stl2wrl;

namespace {

constexpr uint8_t f2_scan = 0x3C;
constexpr int pass_ms = 16;  // the display thread's pass

std::mutex print_mutex;

void say(const std::string& line) {
  std::lock_guard guard(print_mutex);
  std::cout << line << '\n' << std::flush;
}

// Every cell a different character, colours varying by row and column:
// asymmetric glyphs in many colours expose flips, shifts and colour swaps.
void fill_page(TextPage& page) {
  for (int row = 0; row < page.height; ++row) {
    for (int column = 0; column < page.width; ++column) {
      uint8_t* cell = page.cells + (row * page.width + column) * 2;
      const int foreground = (row + column) % 15 + 1;
      const int background = row % 8 == foreground % 8 ? (row + 1) % 8 : row % 8;
      store_cell_byte(cell, static_cast<uint8_t>(row * page.width + column));
      store_cell_byte(cell + 1, cell_attribute(foreground, background));
    }
  }
}

struct Probe {
  SharedWords words;
  SdlMessageBoxes boxes;
  ImmediateExit ender;
  ErrorProtocol errors{words, boxes, ender};
  LowMemoryImage low_memory;
  PresentationRequests requests;
  Keyboard keyboard{low_memory, words, requests};
  KeyBuffer reader{low_memory};
  TextScreen screen{errors, low_memory};
  FrameRenderer renderer{words, [this](std::string_view text) { errors.alert_text(text); }};
  X11KeyboardState real_keyboard;
  X11WindowHost window;
  std::string frame_file;
  std::map<std::string, int64_t> reported;

  void report(const std::string& word, int64_t value) {
    auto it = reported.find(word);
    if (it != reported.end() && it->second == value) return;
    reported[word] = value;
    say(word + " " + std::to_string(value));
  }

  void report_words() {
    report("suspend", words.suspend_flag.load());
    report("end_requested", words.end_requested.load());
    report("exit_request", words.exit_request.load());
    report("mode", requests.fullscreen_mode.load());
    for (uint32_t code : {key_code::kPause, key_code::kBreak, key_code::kCapsLockState,
                          key_code::kNumLockState, key_code::kLeftShift, key_code::kLeftCtrl}) {
      report("held " + std::to_string(code), keyboard.is_key_held(code));
    }
  }

  void take_keys() {
    KeyEntry entry;
    while (reader.take(entry)) {
      say("key " + std::to_string(entry.character) + " " + std::to_string(entry.scan));
      if (entry.character == 0 && entry.scan == f2_scan) ask_question();
    }
  }

  void ask_question() {
    std::thread([this] {
      const int answer = boxes.show("Line:7\nProbe question\nContinue?", "Probe question",
                                    box::system_modal | box::yes_no);
      say("answer " + std::to_string(answer));
    }).detach();
  }

  // Saves the newest finished frame when it is newer than the last one saved.
  // The file is replaced whole, so that a reader never sees half of it.
  void save_new_frame(uint64_t& last_saved) {
    const SoftwareFrame* newest = renderer.newest_finished_frame();
    if (newest == nullptr || newest->number.load() <= last_saved) return;
    last_saved = newest->number.load();
    const std::string partial = frame_file + ".partial";
    if (save_frame_ppm(*newest, partial) && std::rename(partial.c_str(), frame_file.c_str()) == 0) {
      say("frame " + std::to_string(last_saved));
    }
  }

  void run_display_thread() {
    uint64_t last_saved = 0;
    for (uint32_t pass = 1;; ++pass) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pass_ms));
      if (pass % 2 == 1) {
        renderer.update_software_frame(*screen.display_text_page());
        words.display_pass_count.fetch_add(1);
      } else {
        poll_lock_keys(keyboard, real_keyboard);
      }
      if (!window.created()) continue;  // a probe that finds no display says nothing
      save_new_frame(last_saved);
      report_words();
      take_keys();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  prepare_x11_threads();
  if (argc < 2) {
    std::cerr << "usage: window_probe <frame file> [freeglut options]\n";
    return 2;
  }
  static Probe probe;
  probe.frame_file = argv[1];
  argv[1] = argv[0];  // freeglut sees the rest
  int glut_argc = argc - 1;
  char** glut_argv = argv + 1;

  probe.screen.set_text_mode();
  fill_page(*probe.screen.find_page(probe.screen.display_page()));
  seed_keyboard(probe.keyboard, probe.real_keyboard);
  static Presenter presenter(probe.renderer, probe.requests, probe.words, probe.errors,
                             probe.window.ops());
  presenter.reset_render_state();
  probe.words.display_started.store(1);
  std::thread([] { probe.run_display_thread(); }).detach();

  if (!probe.window.open(glut_argc, glut_argv, {presenter, probe.keyboard, probe.words})) {
    probe.ender.end_process_now(EndReason::display_unavailable);
  }
  say("window " + std::to_string(probe.window.id()));
  probe.window.run_loop();
  return 0;
}
