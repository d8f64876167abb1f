#pragma once
// The whole program on a runtime of its own inside this process: its program,
// timer and display threads, keys typed by code, and the caller's choice of
// message boxes and ends. The batch host, the tests and the fuzzers run the
// program this way.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/frame/process.h"
#include "runtime/frame/runtime.h"

namespace stl2wrl {

// Records the end and throws, so that the ending thread returns and can be
// joined: the end of the process becomes an event the caller can look at.
class RecordingEnder final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override;
  bool ended() const { return ended_.load(); }
  EndReason reason() const { return reason_.load(); }

 private:
  std::atomic<bool> ended_{false};
  std::atomic<EndReason> reason_{EndReason::orderly};
};

class InProcessProgram {
 public:
  // `boxes` and `ender` must outlive the program. Start-up does not wait for
  // the next second: nothing here reads the clock's phase.
  InProcessProgram(ProgramEntry program, MessageBoxBackend& boxes, ProcessEnder& ender);
  // Ends whatever still runs and joins the threads. Only an ender that
  // returns (RecordingEnder) gets here; a real end leaves the process first.
  ~InProcessProgram();
  InProcessProgram(const InProcessProgram&) = delete;
  InProcessProgram& operator=(const InProcessProgram&) = delete;

  // The clock hand-over, then the threads.
  void start();

  // Types each key as a person would, down then up, waiting while the
  // KeyBuffer is full.
  void type(std::string_view keys);
  // The keys, then Enter.
  void type_line(std::string_view keys);
  bool key_buffer_empty();

  // The text of a display-page row (1-based), trailing spaces removed.
  std::string row(int number) const;

  Runtime& runtime() { return rt_; }
  Process& process() { return process_; }

 private:
  void type_key(uint8_t character);

  Runtime rt_;
  Process process_;
};

}  // namespace stl2wrl
