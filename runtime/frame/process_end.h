#pragma once
// Every end of the process goes through one host-chosen function, so that the
// window program and the headless host can give each end its own meaning.

namespace stl2wrl {

enum class EndReason {
  orderly,              // the display thread's end of the process
  fatal_error,          // a fatal error number, after its box
  critical_error,       // a critical error (300-313), after its box
  display_unavailable,  // no double-buffered RGBA visual with depth
  signal,               // SIGINT, SIGTERM or SIGHUP, after the orderly end's steps
};

// The stop signal that arrived last, process-wide as signals are; 0 when
// none did. Safe to note from a signal handler.
void note_stop_signal(int signal_number);
int noted_stop_signal();
// The status a shell gives a process that a signal ended: 128 + its number.
int signal_status();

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
// program gives each end: 1 when the display is unavailable, 128 + n after
// signal n, else 0. Other
// threads are still running, so no static destructors may run (_exit).
class ImmediateExit final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override;
  static int window_status(EndReason reason);
};

[[noreturn]] void exit_now(int status);

}  // namespace stl2wrl
