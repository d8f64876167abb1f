// Child processes on POSIX: fork, a private standard error, and waitpid.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "runtime/frame/os_process.h"

namespace stl2wrl::os {
namespace {

// A job that returns instead of ending its process: no status of its own.
constexpr int kJobReturned = 70;
// A child that could not be made.
constexpr int kNoChild = 71;
constexpr int kSignalStatusBase = 128;

using Clock = std::chrono::steady_clock;

struct Running {
  std::size_t index;
  std::FILE* standard_error;  // an unnamed temporary file: no pipe to fill up
  Clock::time_point started;
};

std::string whole_file(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[4096];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  return text;
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return kSignalStatusBase + WTERMSIG(wait_status);
  return kNoChild;
}

}  // namespace

void run_in_children(std::size_t count, int parallel, const std::function<void(std::size_t)>& job,
                     const std::function<void(std::size_t, const ChildEnd&)>& done) {
  std::map<pid_t, Running> running;
  std::size_t next = 0;
  if (parallel < 1) parallel = 1;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < static_cast<std::size_t>(parallel)) {
      const std::size_t index = next++;
      std::FILE* standard_error = std::tmpfile();
      std::fflush(nullptr);  // nothing buffered here is written twice
      const pid_t child = standard_error != nullptr ? fork() : -1;
      if (child == 0) {
        dup2(fileno(standard_error), STDERR_FILENO);
        job(index);
        _exit(kJobReturned);
      }
      if (child < 0) {
        if (standard_error != nullptr) std::fclose(standard_error);
        done(index, ChildEnd{kNoChild, "cannot start a process for this file\n", 0});
        continue;
      }
      running.emplace(child, Running{index, standard_error, Clock::now()});
    }
    if (running.empty()) continue;
    int wait_status = 0;
    const pid_t ended = waitpid(-1, &wait_status, 0);
    if (ended < 0) break;  // no child left that we know of
    const auto it = running.find(ended);
    if (it == running.end()) continue;
    const Running child = it->second;
    running.erase(it);
    const double seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    ChildEnd end{status_of(wait_status), whole_file(child.standard_error), seconds};
    std::fclose(child.standard_error);
    done(child.index, end);
  }
}

int processor_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace stl2wrl::os
