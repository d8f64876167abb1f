// Process services on POSIX that the frame uses: signals, the immediate
// exit, the local clock.

#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <optional>

#include "runtime/frame/os_process.h"

namespace stl2wrl::os {

void on_arithmetic_fault(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

void on_stop_signals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler != nullptr ? handler : SIG_DFL;
  action.sa_flags = SA_RESTART;  // the program's own system calls carry on
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

void ignore_write_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void leave_process(int status) {
  _exit(status);
}

std::optional<LocalTime> local_time(std::time_t moment) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace stl2wrl::os
