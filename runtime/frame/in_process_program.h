#pragma once
// The whole program on a runtime of its own inside this process: its program,
// timer and display threads, keys typed by code, and the caller's choice of
// message boxes and ends. The batch host, the tests and the fuzzers run the
// program this way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
  // Returns once the end is recorded, or after `limit`: whether it ended.
  bool wait_for_end(std::chrono::milliseconds limit);

 private:
  std::atomic<bool> ended_{false};
  std::atomic<EndReason> reason_{EndReason::orderly};
  std::mutex mutex_;
  std::condition_variable end_;
};

// Waits that end as soon as what they wait for has happened: a wait checks
// its condition first, again at every wake, and every millisecond until its
// time is up.
class WakeablePacing final : public Pacing {
 public:
  // Each wake reaches the waits of `also` too.
  explicit WakeablePacing(WakeablePacing* also = nullptr) : also_(also) {}
  void wait(int32_t milliseconds, const std::function<bool()>& over) override;
  void wake() override;

 private:
  WakeablePacing* also_;
  std::mutex mutex_;
  std::condition_variable woken_;
  // Under mutex_. A wake tells the sleepers once: those it woke are no longer
  // counted, so a burst of wakes (a key typed after a key) costs one system
  // call, not one each while the woken thread is still getting going.
  int sleepers_ = 0;
  uint64_t wakes_ = 0;
};

// Nothing waits for a person here, so no wait is sat out: the program's key
// polls end as soon as a key is typed, the typist hears of every poll, and
// the display thread starts the end as soon as it is asked for.
class InProcessProgram {
 public:
  // `boxes`, `ender` and `files` (what the program's files open through)
  // must outlive the program. Start-up does not wait for the next second:
  // nothing here reads the clock's phase. `start_thread` (empty:
  // std::thread) lets a caller that runs many programs keep their threads
  // (kept_threads.h).
  InProcessProgram(ProgramEntry program, MessageBoxBackend& boxes, ProcessEnder& ender,
                   OsFileSystem& files = system_files(), ThreadStarter start_thread = {});
  // Ends whatever still runs and joins the threads. Only an ender that
  // returns (RecordingEnder) gets here; a real end leaves the process first.
  ~InProcessProgram();
  InProcessProgram(const InProcessProgram&) = delete;
  InProcessProgram& operator=(const InProcessProgram&) = delete;

  // The clock hand-over, then the threads.
  void start();

  // Types each key as a person would, down then up; once the KeyBuffer is
  // full, waits until the program has taken every key in it or is stopping.
  void type(std::string_view keys);
  // The keys, then Enter.
  void type_line(std::string_view keys);
  // Waits until the program polls for a key with none waiting, then types the
  // keys: how a person answers a prompt that discards keys typed before it.
  // False, typing nothing, once the program is stopping: no poll will come.
  bool type_when_polled(std::string_view keys);
  // A conversion as the headless host drives it: both names typed at the
  // prompts, then a space at every poll until the program stops.
  void type_conversion(std::string_view input, std::string_view output);
  bool key_buffer_empty();

  // The text of a display-page row (1-based), trailing spaces removed.
  std::string row(int number) const;

  Runtime& runtime() { return rt_; }
  Process& process() { return process_; }

 private:
  void type_key(uint8_t character);
  void key_poll(int32_t milliseconds);

  // The key polls and the typist wake each other without waking the display
  // and timer threads; the frame's wakes (an end asked for, the stop) reach
  // the key polls too.
  WakeablePacing key_pacing_;
  WakeablePacing frame_pacing_{&key_pacing_};
  std::atomic<int> polls_under_way_{0};  // program thread writes; the typist reads
  Runtime rt_;
  Process process_;
};

}  // namespace stl2wrl
