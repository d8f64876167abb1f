#pragma once
// The threads of the process beside the window thread — program, timer and
// display — and the orderly end, which the display thread carries out
// whatever asked for it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/frame/runtime.h"
#include "runtime/frame/services.h"

namespace stl2wrl {

// Milliseconds since the process started; any thread.
int64_t elapsed_ms();

// The arguments after the program name joined with single spaces; empty
// without arguments. Only program chaining would read it, and nothing here does.
std::string command_line_text(int argc, const char* const* argv);

// A thread started for a Process, which joins it: a std::thread of its own,
// or a body run on a thread that outlives it (kept_threads.h), whose join
// waits for the body to return.
class StartedThread {
 public:
  // Implicit, so that a starter may return the std::thread it made.
  StartedThread(std::thread thread) : thread_(std::move(thread)) {}
  explicit StartedThread(std::function<void()> join) : join_(std::move(join)) {}
  // Returns once the body has returned; a second join does nothing.
  void join();

 private:
  std::thread thread_;
  std::function<void()> join_;
};

// Starts a thread running `body`; throws std::system_error when the system
// has no thread to give, as std::thread does.
using ThreadStarter = std::function<StartedThread(std::function<void()> body)>;

struct ProcessOptions {
  // Start-up waits for the wall clock to turn to a new second (the window
  // program does; the headless host does not).
  bool wait_for_next_second = true;
  // The lock states for the display thread's polling; empty: no polling.
  std::function<std::optional<LockStates>()> read_lock_states;
  // How the threads are started; empty: std::thread. Tests make it fail.
  ThreadStarter start_thread = {};
};

using ProgramEntry = std::function<void(Services&)>;

class Process {
 public:
  Process(Runtime& rt, ProgramEntry program, ProcessOptions options);
  // Joins the threads; only a test gets here (a real end never returns).
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The clock hand-over of start-up: start_clock_ms and start_of_day_ms.
  void synchronise_clocks();
  // Program thread, then timer thread, display_started, display thread. A
  // thread the system cannot give ends the process with the fatal "Out of
  // memory" error, after telling the threads already started to stop.
  void start_threads();

  // The window system went away. Any thread may call it, and none returns:
  // on the display thread the end runs at once; another thread waits while
  // the display thread ends the process at its next pass, after the program
  // thread's next statement end, so every file holds whole statements.
  [[noreturn]] void end_for_lost_display();

  int64_t start_clock_ms() const { return start_clock_ms_; }
  uint32_t start_of_day_ms() const { return start_of_day_ms_; }

 private:
  void start_thread(std::function<void()> body);
  void run_program_thread();
  void run_timer_thread();
  void run_display_thread();
  void display_pass();
  void refresh_timer_ticks();
  void request_flush();
  [[noreturn]] void end_process(EndReason reason = EndReason::orderly);

  Runtime& rt_;
  ProgramEntry program_;
  ProcessOptions options_;
  Services services_;
  int64_t start_clock_ms_ = 0;
  uint32_t start_of_day_ms_ = 0;
  int pass_parity_ = 0;  // display thread only
  int64_t last_flush_request_ms_ = 0;  // display thread only
  std::atomic<std::thread::id> display_thread_{};
  std::atomic<bool> display_lost_{false};  // any thread sets it; the display thread ends on it
  std::vector<StartedThread> threads_;
};

}  // namespace stl2wrl
