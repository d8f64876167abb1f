#pragma once
// Waiting for a host process a test started: its status, or word that a
// signal ended it or that it would not end within the bound.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace stl2wrl::testing {

constexpr int kEndedBySignal = -1;
constexpr int kNotFinished = -2;  // killed once the bound had passed

// The exit status of `pid`, kEndedBySignal, or kNotFinished. The bound only
// catches a host that hangs.
inline int wait_for_host(pid_t pid, std::chrono::steady_clock::duration limit) {
  constexpr auto kLookInterval = std::chrono::milliseconds(2);
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return kNotFinished;
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kEndedBySignal;
}

}  // namespace stl2wrl::testing
