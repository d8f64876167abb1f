#pragma once
// The statement error protocol: runtime operations record the first error of
// a statement, the program logic calls statement_check after the statement,
// and the check reports the error in a Yes/No box, waits out a pause, or
// parks the program thread when the process is ending.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/console/alert_sink.h"
#include "runtime/console/key_wait_hook.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/process_end.h"
#include "runtime/frame/shared_words.h"
#include "runtime/values/error_numbers.h"
#include "runtime/values/error_sink.h"

namespace stl2wrl {

// Thrown out of a parked program thread only when a test releases it
// (SharedWords::release_parked); in production a parked thread never leaves.
struct ProgramThreadStopped {};

// Hands every file's held-back writes to the system: the number a failed
// write raises, or nothing.
using FileFlush = std::function<std::optional<ErrorNumber>()>;

// One step of a wait of the program thread's own (a pause, the wait for the
// end, the park): at most `milliseconds`, and it may end once `over()` holds.
using ProtocolWait = std::function<void(int32_t milliseconds, const std::function<bool()>& over)>;

class ErrorProtocol final : public ErrorSink, public AlertSink, public KeyWaitHook {
 public:
  ErrorProtocol(SharedWords& words, MessageBoxBackend& boxes, ProcessEnder& ender);

  // The files' flush, and the thread that runs statements (the only one that
  // may touch files). Set once, before the program thread starts.
  void set_file_flush(FileFlush flush) { flush_ = std::move(flush); }
  void set_program_thread(std::thread::id id) { program_thread_.store(id); }
  // Told once the program thread has stopped for good, so that the end of
  // the process, which waits for that, need not poll.
  void set_stopped_notice(std::function<void()> notice) { stopped_notice_ = std::move(notice); }
  // How those waits pass; without one each step is slept out in full.
  void set_wait(ProtocolWait wait) { wait_ = std::move(wait); }

  // Program thread, at every point where someone could look at the files: a
  // failed write found here is raised at the next statement check, since a
  // wait or a report may be under way.
  void flush_files();
  void before_key_wait() override { flush_files(); }
  ErrorProtocol(const ErrorProtocol&) = delete;
  ErrorProtocol& operator=(const ErrorProtocol&) = delete;

  void raise_error(int32_t number) override;
  // Asked around every statement, so answered inline where the type is known.
  bool error_pending() const override { return words_.errors.pending_error.load() != 0; }

  // Program thread, after a statement whose end found event_flag set.
  void statement_check(uint32_t line);
  [[noreturn]] void stop_program_thread();

  int show_message_box(std::string_view text, std::string_view title, uint32_t flags);
  void alert_text(std::string_view text) override;
  void alert_number(int32_t number) override;

  // Body of the SIGFPE handler installed by install_arithmetic_fault_handler.
  void arithmetic_fault_handler(int signal_number);

  SharedWords& words() { return words_; }
  ErrorState& state() { return words_.errors; }

 private:
  void report_error();
  void raise_flush_failure();
  void flush_on_program_thread();
  [[noreturn]] void box_then_end(std::string_view text, std::string_view title, uint32_t flags,
                                 EndReason reason);
  [[noreturn]] void park();
  void wait_step(int32_t milliseconds, const std::function<bool()>& over);

  SharedWords& words_;
  MessageBoxBackend& boxes_;
  ProcessEnder& ender_;
  FileFlush flush_;
  std::function<void()> stopped_notice_;
  ProtocolWait wait_;
  std::atomic<std::thread::id> program_thread_{};
  uint32_t flush_failure_ = 0;  // program thread only: found, not yet raised
};

// The message of an error number, "Unprintable error" when it has none.
std::string_view error_message(uint32_t number);

struct FatalError {
  std::string_view message;
  std::string title;
};
// The fatal entry for a number, or nothing when the number is not fatal.
std::optional<FatalError> fatal_error(int32_t number);

bool is_critical_error(uint32_t number);  // 300-313: reported without "Continue?"

// The report box for a pending error at a line: its text and title.
std::string report_text(uint32_t number, uint32_t line);
std::string report_title(uint32_t number);

// Process-wide: SIGFPE reaches `protocol`'s arithmetic_fault_handler.
void install_arithmetic_fault_handler(ErrorProtocol& protocol);
void apply_floating_point_setting();

}  // namespace stl2wrl
