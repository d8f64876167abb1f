#include "runtime/frame/process_end.h"

#include <atomic>
#include <cstdio>
#include <iostream>

#include "runtime/frame/os_process.h"

namespace stl2wrl {
namespace {

constexpr int kSignalStatusBase = 128;  // what shells report for a signalled end

std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler stores it");

}  // namespace

void note_stop_signal(int signal_number) {
  g_stop_signal.store(signal_number);
}

int noted_stop_signal() {
  return g_stop_signal.load();
}

int signal_status() {
  return kSignalStatusBase + noted_stop_signal();
}

int ImmediateExit::window_status(EndReason reason) {
  if (reason == EndReason::signal) return signal_status();
  return reason == EndReason::display_unavailable ? 1 : 0;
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

}  // namespace stl2wrl
