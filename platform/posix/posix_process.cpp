// Process services on POSIX: signals, the immediate exit, the program's folder.

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>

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

std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return {};
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

bool change_directory(const std::string& folder) {
  return chdir(folder.c_str()) == 0;
}

}  // namespace stl2wrl::os
