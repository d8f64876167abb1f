/*
 * Runs a program in a forked child and waits for its exit status. The child enters the folder
 * first and then redirects its streams, so relative output names are taken from that folder.
 */
#include "tests/platform/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stl2wrl::testing {
namespace {

constexpr int kNotStarted = 121;  // what the child leaves with when it cannot start
constexpr mode_t kOutputMode = 0644;

// In the child: `stream` (1 or 2) becomes the file `name`, unless it is empty.
void send_to(int stream, const std::string& name) {
  if (name.empty()) return;
  const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kOutputMode);
  // _exit, not exit: the child is a copy of the test process and must not run its exit handlers or
  // flush its buffers.
  if (file < 0 || ::dup2(file, stream) < 0) ::_exit(kNotStarted);
  ::close(file);
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const RunPlace& place) {
  // The pointers borrow from the caller's strings, and execv needs the closing null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!place.folder.empty() && ::chdir(place.folder.c_str()) != 0) ::_exit(kNotStarted);
    send_to(1, place.standard_output);
    send_to(2, place.standard_error);
    ::execv(program.c_str(), argv.data());
    ::_exit(kNotStarted);
  }
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return -1;
  // A program ended by a signal has no exit status and gives -1.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::string written_text(const std::string& bytes) {
  return bytes;
}

}  // namespace stl2wrl::testing
