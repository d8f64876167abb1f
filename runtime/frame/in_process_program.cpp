#include "runtime/frame/in_process_program.h"

#include <algorithm>
#include <chrono>

namespace stl2wrl {
namespace {

constexpr uint8_t kEnterKey = '\r';
// The program's key polls wake the typist; these only bound a wait that no
// poll ends, such as a full buffer while the program is busy.
constexpr int32_t kFullBufferWait = 10;
constexpr int32_t kPollWatch = 100;
// A safety net, not the way a wait ends: often enough that a word set
// without a wake is seen soon, rare enough that waiting threads stay asleep
// while the program thread works.
constexpr auto kRecheck = std::chrono::milliseconds(10);

}  // namespace

// Not every word a wait watches is set by code that wakes it — an error
// report's end, a key pressed from a test — so the condition is also checked
// every kRecheck.
void WakeablePacing::wait(int32_t milliseconds, const std::function<bool()>& over) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(mutex_);
  while (!over()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    const uint64_t wakes = wakes_;
    ++sleepers_;
    woken_.wait_until(lock, std::min(until, now + kRecheck));
    if (wakes_ == wakes) --sleepers_;  // not woken: still counted
  }
}

// The lock is taken, so a wait between its check and its sleep is asleep
// before the wake looks for sleepers; the notice itself comes after it is let
// go, so that a woken thread does not at once block on the lock and need a
// second wake to get it. The owner outlives every thread that wakes it.
void WakeablePacing::wake() {
  bool anyone = false;
  {
    std::lock_guard lock(mutex_);
    if (sleepers_ > 0) {
      anyone = true;
      sleepers_ = 0;
      ++wakes_;
    }
  }
  if (anyone) woken_.notify_all();
  if (also_) also_->wake();
}

void RecordingEnder::end_process_now(EndReason reason) {
  reason_.store(reason);
  {
    // Under the lock: a waiter between its check and its sleep cannot miss
    // the end, nor see the ender go while it is still being told.
    std::lock_guard lock(mutex_);
    ended_.store(true);
    end_.notify_all();
  }
  throw ProcessEnded{reason};
}

bool RecordingEnder::wait_for_end(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return end_.wait_for(lock, limit, [this] { return ended_.load(); });
}

InProcessProgram::InProcessProgram(ProgramEntry program, MessageBoxBackend& boxes,
                                   ProcessEnder& ender, OsFileSystem& files,
                                   ThreadStarter start_thread)
    : rt_(HostSeams{boxes, ender, [this](int32_t ms) { key_poll(ms); }, frame_pacing_, files}),
      process_(rt_, std::move(program), ProcessOptions{false, {}, std::move(start_thread)}) {}

// A close request ends the display thread; the stop parks the program
// thread, and the release lets it leave so that both can be joined.
InProcessProgram::~InProcessProgram() {
  rt_.words.exit_request.fetch_or(1);
  rt_.words.release_parked.store(true);
  frame_pacing_.wake();
}

void InProcessProgram::start() {
  process_.synchronise_clocks();
  process_.start_threads();
}

void InProcessProgram::type(std::string_view keys) {
  for (char c : keys) type_key(static_cast<uint8_t>(c));
}

void InProcessProgram::type_line(std::string_view keys) {
  type(keys);
  type_key(kEnterKey);
}

void InProcessProgram::type_conversion(std::string_view input, std::string_view output) {
  type_line(input);
  type_line(output);
  // The closing prompt discards keys typed early, so one is offered whenever
  // the program waits for a key with none waiting.
  while (type_when_polled(" ")) {
  }
}

bool InProcessProgram::type_when_polled(std::string_view keys) {
  const auto stopping = [this] { return rt_.words.stop_flag.load() != 0; };
  const auto polled_empty = [this] { return polls_under_way_.load() > 0 && key_buffer_empty(); };
  const auto answerable = [&] { return stopping() || polled_empty(); };
  while (!answerable()) key_pacing_.wait(kPollWatch, answerable);
  if (stopping()) return false;
  type(keys);
  return true;
}

bool InProcessProgram::key_buffer_empty() {
  return KeyBuffer(rt_.low_memory).empty();
}

std::string InProcessProgram::row(int number) const {
  std::string text = page_row_text(*rt_.screen.display_text_page(), number);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A full buffer is typed into again once the program has taken every key:
// typing a key into each slot as it frees would take a wake of this thread
// for every key, where this way one wake fills the whole buffer. A program
// that is stopping takes no more keys, so the wait ends then too.
void InProcessProgram::type_key(uint8_t character) {
  KeyBuffer buffer(rt_.low_memory);
  const auto drained = [this, &buffer] {
    return buffer.empty() || rt_.words.stop_flag.load() != 0;
  };
  if (buffer.full()) {
    while (!drained()) key_pacing_.wait(kFullBufferWait, drained);
  }
  rt_.keyboard.key_down(character);
  rt_.keyboard.key_up(character);
  key_pacing_.wake();
}

// The program thread's pauses — key polls, the closing prompt, the bell — end
// once a key waits or the end has begun. The typist waits only for a drained
// buffer, so only a poll that finds none waiting wakes it: the program polls
// before every key it takes, and waking the typist at each would cost a
// thread wake for every key. A pause of 0 gives way in the window program;
// here no thread waits for the program thread to give way (every wait ends
// on an event), and on a busy machine a yield can cost a whole time slice.
void InProcessProgram::key_poll(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  polls_under_way_.fetch_add(1);
  if (key_buffer_empty()) key_pacing_.wake();
  key_pacing_.wait(milliseconds,
                   [this] { return !key_buffer_empty() || rt_.words.stop_flag.load() != 0; });
  polls_under_way_.fetch_sub(1);
}

}  // namespace stl2wrl
