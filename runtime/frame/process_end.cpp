#include "runtime/frame/process_end.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <thread>

#include "runtime/frame/error_protocol.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/os_process.h"
#include "runtime/values/signal_status.h"

namespace stl2wrl {
namespace {


std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler stores it");

// Given back when memory runs out, so that the end's box and message can
// still be made. Larger than malloc's mapping threshold, so that freeing it
// returns address space to the system for every thread's arena.
constexpr std::size_t kEndReserveBytes = 512 * 1024;
constexpr auto kEndWaitStep = std::chrono::milliseconds(16);

// operator new's handler has no context, so it reaches the end of the runtime
// that armed it last.
std::atomic<LackOfMemoryEnd*> g_lack_target{nullptr};
std::atomic<void*> g_end_reserve{nullptr};
thread_local bool t_ending_for_lack = false;

void on_lack_of_memory() {
  LackOfMemoryEnd* target = g_lack_target.load();
  if (target == nullptr) throw std::bad_alloc();
  target->end_now();
}

// Marks the thread as carrying out the end for as long as it does; only a
// test's ender ever lets it leave, and then the next lack may end again.
class EndingForLack {
 public:
  explicit EndingForLack(std::atomic<bool>& ending) : ending_(ending) { t_ending_for_lack = true; }
  ~EndingForLack() {
    t_ending_for_lack = false;
    ending_.store(false);
  }
  EndingForLack(const EndingForLack&) = delete;
  EndingForLack& operator=(const EndingForLack&) = delete;

 private:
  std::atomic<bool>& ending_;
};

}  // namespace

void note_stop_signal(int signal_number) {
  g_stop_signal.store(signal_number);
}

int noted_stop_signal() {
  return g_stop_signal.load();
}

const std::atomic<int>& noted_stop_signal_word() {
  return g_stop_signal;
}

int signal_status() {
  return status_for_signal(noted_stop_signal());
}

int ImmediateExit::window_status(EndReason reason) {
  if (reason == EndReason::signal) return signal_status();
  return reason == EndReason::display_unavailable || reason == EndReason::display_lost ? 1 : 0;
}

void ImmediateExit::end_process_now(EndReason reason) {
  exit_now(window_status(reason));
}

void exit_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  os::leave_process(status);
}

void show_lack_of_memory(MessageBoxBackend& boxes) {
  const std::optional<FatalError> fatal = fatal_error(kNoMemoryOrThread);
  boxes.show(fatal->message, fatal->title, box::system_modal | box::ok);
}

LackOfMemoryEnd::LackOfMemoryEnd(MessageBoxBackend& boxes, ProcessEnder& ender)
    : boxes_(boxes), ender_(ender) {
  if (g_end_reserve.load() == nullptr) {
    void* none = nullptr;
    void* block = std::malloc(kEndReserveBytes);
    if (!g_end_reserve.compare_exchange_strong(none, block)) std::free(block);
  }
  g_lack_target.store(this);
  std::set_new_handler(on_lack_of_memory);
}

LackOfMemoryEnd::~LackOfMemoryEnd() {
  LackOfMemoryEnd* mine = this;
  g_lack_target.compare_exchange_strong(mine, nullptr);
}

void LackOfMemoryEnd::end_now() {
  std::free(g_end_reserve.exchange(nullptr));
  if (t_ending_for_lack) ender_.end_process_now(EndReason::fatal_error);  // the box found none
  // Another thread is ending the process: this one waits for it to go.
  while (ending_.exchange(true)) std::this_thread::sleep_for(kEndWaitStep);
  const EndingForLack ending(ending_);
  if (ErrorSink* errors = errors_.load()) errors->raise_error(kNoMemoryOrThread);
  show_lack_of_memory(boxes_);
  ender_.end_process_now(EndReason::fatal_error);
  std::abort();  // a host whose ender returns is broken
}

}  // namespace stl2wrl
