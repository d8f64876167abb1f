#include "runtime/frame/process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/frame/os_process.h"
#include "runtime/frame/process_end.h"

namespace stl2wrl {
namespace {

constexpr uint32_t kMsPerDay = 86'400'000;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
constexpr int kMsPerSecond = 1000;
constexpr double kTicksPerMs = 0.0182;  // 18.2 ticks a second
constexpr uint32_t kBothStopped = 3;    // program parked, timer ended
// The timer thread only waits for the end; a pass this long lets it sleep
// while a conversion runs, and the end is told to wake it at once.
constexpr int32_t kTimerPassMs = 16;
constexpr int64_t kFlushRequestMs = 50;  // with a statement's time on top, well inside 100 ms
constexpr std::size_t kWorkerThreads = 3;  // program, timer, display
// The steps of the waits for the end, which the window program sleeps out.
constexpr int32_t kWaitStepMs = 16;

// The process's own clock, shared by every runtime in it: only differences
// of it are ever used.
const auto kProcessStart = std::chrono::steady_clock::now();

// Signals carry no context, so they reach the words of the process that
// installed the handler last (a test runs several, one after another).
std::atomic<SharedWords*> g_signal_target{nullptr};

void on_stop_signal(int signal_number) {
  note_stop_signal(signal_number);
  if (SharedWords* words = g_signal_target.load()) {
    words->stop_signal.store(signal_number);
    words->event_flag.store(1);
  }
}

}  // namespace

int64_t elapsed_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kProcessStart)
      .count();
}

std::string command_line_text(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void StartedThread::join() {
  if (thread_.joinable()) thread_.join();
  if (join_) std::exchange(join_, nullptr)();
}

Process::Process(Runtime& rt, ProgramEntry program, ProcessOptions options)
    : rt_(rt), program_(std::move(program)), options_(std::move(options)), services_(rt) {}

Process::~Process() {
  SharedWords* mine = &rt_.words;
  if (g_signal_target.compare_exchange_strong(mine, nullptr)) os::on_stop_signals(nullptr);
  for (StartedThread& thread : threads_) thread.join();
}

// Busy-waits (without sleeping) for the next whole second, at most one second,
// before any thread exists.
void Process::synchronise_clocks() {
  std::time_t now = std::time(nullptr);
  if (options_.wait_for_next_second && now != -1) {
    const std::time_t t0 = now;
    while (now == t0) now = std::time(nullptr);
  }
  start_clock_ms_ = elapsed_ms();
  if (now == -1) return;
  if (const std::optional<os::LocalTime> local = os::local_time(now))
    start_of_day_ms_ = static_cast<uint32_t>(
        ((local->hour * kMinutesPerHour + local->minute) * kSecondsPerMinute + local->second) *
        kMsPerSecond);
}

// Threads run at the default priority, which is what the program asks for.
void Process::start_threads() {
  // A failed write is an error the user sees, not the end of the process.
  os::ignore_write_signals();
  // A stop signal ends the process in order, so what was written reaches the files.
  g_signal_target.store(&rt_.words);
  os::on_stop_signals(on_stop_signal);
  threads_.reserve(kWorkerThreads);
  start_thread([this] { run_program_thread(); });
  start_thread([this] { run_timer_thread(); });
  rt_.words.display_started.store(1);
  start_thread([this] { run_display_thread(); });
}

// Without all its threads the process cannot run nor end in order: the ones
// already running are told to stop, as at any end, and the fatal error ends it.
void Process::start_thread(std::function<void()> body) {
  try {
    threads_.push_back(options_.start_thread ? options_.start_thread(std::move(body))
                                             : StartedThread(std::thread(std::move(body))));
  } catch (const std::system_error&) {
    rt_.words.stop_flag.store(1);
    rt_.words.event_flag.store(1);
    rt_.pacing.wake();
    rt_.errors.raise_error(kNoMemoryOrThread);
  }
}

// The program never returns: it ends parked in stop_program_thread. Only a
// test releases a parked thread, and then it leaves here.
void Process::run_program_thread() {
  rt_.errors.set_program_thread(std::this_thread::get_id());
  try {
    program_(services_);
    rt_.errors.stop_program_thread();
  } catch (const ProgramThreadStopped&) {
  } catch (const ProcessEnded&) {
    // A test's ender after a fatal error: the thread runs no more statements,
    // so a later end need not wait for it.
    rt_.words.shutdown_handshake.fetch_or(1);
    rt_.pacing.wake();
  }
}

// No timer is ever enabled, so a pass only sleeps until the end is asked for.
void Process::run_timer_thread() {
  SharedWords& words = rt_.words;
  const auto stopping = [&words] { return words.stop_flag.load() != 0; };
  do {
    rt_.pacing.wait(kTimerPassMs, stopping);
  } while (!stopping());
  words.shutdown_handshake.fetch_or(2);
  rt_.pacing.wake();  // the end of the process waits for this bit
}

void Process::run_display_thread() {
  display_thread_.store(std::this_thread::get_id());
  try {
    for (;;) display_pass();
  } catch (const ProcessEnded&) {
  }
}

// One pass: the end supervision, the tick count, a screen update on every
// second pass and the lock-key polling on the others.
void Process::display_pass() {
  SharedWords& words = rt_.words;
  if (words.exit_request.load() != 0 && words.exit_trapped.load() == 0) end_process();
  if (words.stop_signal.load() != 0) end_process(EndReason::signal);
  if (display_lost_.load()) end_process(EndReason::display_lost);
  request_flush();
  refresh_timer_ticks();
  // A pacing that can be woken ends the pass's sleep once an end is due, so
  // the end below follows at once rather than a pass later.
  const auto end_due = [this, &words] {
    return words.end_requested.load() != 0 || display_lost_.load() ||
           (words.exit_request.load() != 0 && words.exit_trapped.load() == 0);
  };
  rt_.pacing.wait(15, end_due);
  rt_.pacing.wait(1, end_due);
  if (words.end_requested.load() != 0) end_process();
  if (display_lost_.load()) end_process(EndReason::display_lost);
  pass_parity_ ^= 1;
  if (pass_parity_ == 1) {
    if (words.auto_display.load() != 0) {
      if (rt_.presentation.redraw_completely.exchange(0) != 0) rt_.renderer.redraw_all();
      rt_.renderer.update_software_frame(*rt_.screen.display_text_page());
    }
    words.display_pass_count.fetch_add(1);
  } else if (options_.read_lock_states) {
    if (std::optional<LockStates> locks = options_.read_lock_states())
      rt_.keyboard.poll_lock_keys(locks->scroll_lock, locks->caps_lock, locks->num_lock);
  }
}

// Asks the program thread to hand the files over at its next statement end,
// so that a reader never misses more than a moment's output.
void Process::request_flush() {
  const int64_t now = elapsed_ms();
  if (now - last_flush_request_ms_ < kFlushRequestMs) return;
  last_flush_request_ms_ = now;
  rt_.words.flush_request.store(1);
  rt_.words.event_flag.store(1);
}

// The count of 1/18.2-second ticks since midnight, low three bytes first,
// in unsigned 32-bit arithmetic as the tick count always was.
void Process::refresh_timer_ticks() {
  const uint32_t since_midnight = (start_of_day_ms_ + static_cast<uint32_t>(elapsed_ms()) -
                                   static_cast<uint32_t>(start_clock_ms_)) %
                                  kMsPerDay;
  const auto ticks = static_cast<uint32_t>(since_midnight * kTicksPerMs);
  uint8_t* at = rt_.low_memory.data() + LowMemoryImage::kTimerTicksOffset;
  for (int i = 0; i < 3; ++i)
    std::atomic_ref<uint8_t>(at[i]).store(static_cast<uint8_t>(ticks >> (8 * i)),
                                          std::memory_order_relaxed);
}

void Process::end_for_lost_display() {
  display_lost_.store(true);
  rt_.pacing.wake();
  if (std::this_thread::get_id() == display_thread_.load()) end_process(EndReason::display_lost);
  // Only a test lets a parked thread go; in a real end the process goes first.
  const auto released = [this] { return rt_.words.release_parked.load(); };
  while (!released()) rt_.pacing.wait(kWaitStepMs, released);
  throw ProcessEnded{EndReason::display_lost};
}

// stop_flag before event_flag, so a program thread woken by the event finds
// the stop already set. Files are closed only once the program thread has
// stopped touching them; with an error still pending the close does nothing
// and nothing is lost, since the program thread handed every file's writes
// over before it stopped.
void Process::end_process(EndReason reason) {
  SharedWords& words = rt_.words;
  words.stop_flag.store(1);
  words.event_flag.store(1);
  rt_.pacing.wake();  // waits that watch stop_flag end now
  const auto both_stopped = [&words] { return words.shutdown_handshake.load() == kBothStopped; };
  if (reason == EndReason::signal) {
    // A program thread inside a system call (a write no reader takes) may
    // never reach a statement end, and a stop signal must still stop the
    // process. Its files are left to the system: closing them would race it.
    const int64_t until = elapsed_ms() + kStopGrace.count();
    while (!both_stopped() && elapsed_ms() < until) rt_.pacing.wait(kWaitStepMs, both_stopped);
    if (!both_stopped()) rt_.ender.end_process_now(reason);
  }
  while (!both_stopped()) rt_.pacing.wait(kWaitStepMs, both_stopped);
  rt_.files.file_close(0, false);
  rt_.ender.end_process_now(reason);
  std::abort();  // a host whose ender returns is broken
}

}  // namespace stl2wrl
