#pragma once
// Every end of the process goes through one host-chosen function, so that the
// window program and the headless host can give each end its own meaning.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "runtime/values/error_sink.h"

namespace stl2wrl {

class MessageBoxBackend;

enum class EndReason {
  orderly,              // the display thread's end of the process
  fatal_error,          // a fatal error number, after its box
  critical_error,       // a critical error (300-313), after its box
  display_unavailable,  // no double-buffered RGBA visual with depth
  signal,               // SIGINT, SIGTERM or SIGHUP, after the orderly end's steps
  display_lost,         // the window system went away, after the orderly end's steps
};

// The stop signal that arrived last, process-wide as signals are; 0 when
// none did. Safe to note from a signal handler.
void note_stop_signal(int signal_number);
int noted_stop_signal();
// The word itself, for work that looks at it between its own steps.
const std::atomic<int>& noted_stop_signal_word();
// The status a shell gives a process that a signal ended: 128 + its number.
int signal_status();

// How long a stop signal waits for work to reach a point where it can stop
// (a statement end, a whole line) before the process leaves without it: a
// thread inside a write that nobody reads may never get there.
inline constexpr std::chrono::milliseconds kStopGrace{1000};

// Thrown only by a test's ender, so that the thread that ended can return and
// be joined; a real end never comes back.
struct ProcessEnded {
  EndReason reason;
};

class ProcessEnder {
 public:
  virtual ~ProcessEnder() = default;
  [[noreturn]] virtual void end_process_now(EndReason reason) = 0;
};

// Flushes the standard streams and leaves at once with the status the window
// program gives each end: 1 when the display is unavailable or lost, 128 + n
// after signal n, else 0. Other
// threads are still running, so no static destructors may run (_exit).
class ImmediateExit final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override;
  static int window_status(EndReason reason);
};

[[noreturn]] void exit_now(int status);

// Every end leaves with one status: the end a host arms before it has a
// runtime, when only a fatal end can come.
class ExitWithStatus final : public ProcessEnder {
 public:
  explicit ExitWithStatus(int status) : status_(status) {}
  [[noreturn]] void end_process_now(EndReason) override { exit_now(status_); }

 private:
  int status_;
};

// The fatal error a process ends with when memory or a thread cannot be had
// outside the runtime's own stores: "Out of memory", "Critical Error #1".
constexpr int32_t kNoMemoryOrThread = 257;

// The fatal box of kNoMemoryOrThread, for a host that finds the lack before
// it has a runtime to end the process with.
void show_lack_of_memory(MessageBoxBackend& boxes);

// Memory that cannot be had anywhere in the process ends it through the fatal
// end of kNoMemoryOrThread, whatever thread asked, instead of an exception
// nobody catches. Armed for its lifetime by the runtime made last; with none
// armed a failed allocation throws std::bad_alloc as usual.
class LackOfMemoryEnd {
 public:
  // Installs the handler operator new calls when it finds no memory, and puts
  // a little memory aside for the end's own box and message.
  LackOfMemoryEnd(MessageBoxBackend& boxes, ProcessEnder& ender);
  ~LackOfMemoryEnd();
  LackOfMemoryEnd(const LackOfMemoryEnd&) = delete;
  LackOfMemoryEnd& operator=(const LackOfMemoryEnd&) = delete;

  // Once the error protocol exists the end goes through it, so that the
  // program thread hands its files over first, as for every fatal error.
  void route_through(ErrorSink& errors) { errors_.store(&errors); }

  // The first thread to get here ends the process; a later one waits for
  // that end. An allocation that fails during the end's own box ends the
  // process without the box.
  [[noreturn]] void end_now();

 private:
  MessageBoxBackend& boxes_;
  ProcessEnder& ender_;
  std::atomic<ErrorSink*> errors_{nullptr};
  std::atomic<bool> ending_{false};
};

}  // namespace stl2wrl
