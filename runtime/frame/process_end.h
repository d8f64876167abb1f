#pragma once
// Every end of the process goes through one host-chosen function, so that the
// window program and the headless host can give each end its own meaning.

namespace stl2wrl {

enum class EndReason {
  orderly,              // the display thread's end of the process
  fatal_error,          // a fatal error number, after its box
  critical_error,       // a critical error (300-313), after its box
  display_unavailable,  // no double-buffered RGBA visual with depth
};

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
// program gives each end: 1 when the display is unavailable, else 0. Other
// threads are still running, so no static destructors may run (_exit).
class ImmediateExit final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override;
  static int window_status(EndReason reason);
};

[[noreturn]] void exit_now(int status);

}  // namespace stl2wrl
