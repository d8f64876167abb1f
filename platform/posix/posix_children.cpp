// Child processes on POSIX: fork, a private standard error, and waitpid.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "hosts/host_os.h"

namespace stl2wrl::os {
namespace {

// A job that returns instead of ending its process: no status of its own.
constexpr int kJobReturned = 70;
// A child that could not be made.
constexpr int kNoChild = 71;
constexpr int kSignalStatusBase = 128;
// How long the wait for children sleeps between looks: a stop signal does
// not wake waitpid, which the stop handlers' SA_RESTART restarts.
constexpr auto kLookEvery = std::chrono::milliseconds(10);
// What a child gets when its parent is gone: a stop, so that it ends at a
// whole line as it would at a person's request.
constexpr int kOrphanSignal = SIGTERM;
// A child stops at its next whole line, and one stuck in the system leaves
// by itself within a second; one still running this long after is killed,
// so that the run ends whatever a child does.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

using Clock = std::chrono::steady_clock;

struct Running {
  pid_t pid;
  std::FILE* standard_error;  // an unnamed temporary file: no pipe to fill up
  Clock::time_point started;
  int stopped_by = 0;
};
// By job index: the order the children started in.
using RunningChildren = std::map<std::size_t, Running>;

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kStopSignals) sigaddset(&set, number);
  return set;
}

// Holds the stop signals back while a child is made, so that the child can
// give them their default action before one reaches it.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    const sigset_t set = stop_signal_set();
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  const sigset_t& before() const { return before_; }

 private:
  sigset_t before_;
};

// In a new child: a stop signal ends it as it would a fresh process until
// its job says otherwise, and it does not outlive `parent`.
void become_child(pid_t parent, const sigset_t& mask_before) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kStopSignals) sigaction(number, &action, nullptr);
  prctl(PR_SET_PDEATHSIG, kOrphanSignal);
  if (getppid() != parent) _exit(kSignalStatusBase + kOrphanSignal);  // gone before the line above
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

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

// Starts job `index` in a child; false when no child could be made.
bool start_child(std::size_t index, const std::function<void(std::size_t)>& job,
                 RunningChildren& running) {
  std::FILE* standard_error = std::tmpfile();
  if (standard_error == nullptr) return false;
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t parent = getpid();
  const StopSignalsHeld held;
  const pid_t child = fork();
  if (child == 0) {
    become_child(parent, held.before());
    dup2(fileno(standard_error), STDERR_FILENO);
    job(index);
    _exit(kJobReturned);
  }
  if (child < 0) {
    std::fclose(standard_error);
    return false;
  }
  running.emplace(index, Running{child, standard_error, Clock::now()});
  return true;
}

// Gives the child that ended to `done`; false when it is none of ours.
bool report_end(pid_t ended, int wait_status, RunningChildren& running,
                const std::function<void(std::size_t, const ChildEnd&)>& done) {
  for (auto it = running.begin(); it != running.end(); ++it) {
    if (it->second.pid != ended) continue;
    const std::size_t index = it->first;
    const Running child = it->second;
    running.erase(it);
    const double seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    ChildEnd end{status_of(wait_status), whole_file(child.standard_error), seconds, true,
                 child.stopped_by};
    std::fclose(child.standard_error);
    done(index, end);
    return true;
  }
  return false;
}

// Waits a moment for a child to end and reports it; false when no child is
// left to wait for.
bool wait_a_moment(RunningChildren& running,
                   const std::function<void(std::size_t, const ChildEnd&)>& done) {
  int wait_status = 0;
  const pid_t ended = waitpid(-1, &wait_status, WNOHANG);
  if (ended < 0) return errno == EINTR;
  if (ended == 0) {
    std::this_thread::sleep_for(kLookEvery);
    return true;
  }
  report_end(ended, wait_status, running, done);
  return true;
}

}  // namespace

void run_in_children(std::size_t count, int parallel, const std::function<void(std::size_t)>& job,
                     const std::function<void(std::size_t, const ChildEnd&)>& done,
                     const std::atomic<int>& stop) {
  RunningChildren running;
  std::size_t next = 0;
  int passed_on = 0;
  Clock::time_point passed_on_at;
  bool killed = false;
  if (parallel < 1) parallel = 1;
  for (;;) {
    const int stop_signal = stop.load(std::memory_order_relaxed);
    if (stop_signal != 0 && passed_on == 0) {
      passed_on = stop_signal;
      passed_on_at = Clock::now();
      for (auto& [index, child] : running) {
        kill(child.pid, stop_signal);
        child.stopped_by = stop_signal;
      }
    }
    if (passed_on != 0 && !killed && Clock::now() - passed_on_at > kStopGrace) {
      killed = true;
      for (const auto& [index, child] : running) kill(child.pid, SIGKILL);
    }
    while (passed_on == 0 && next < count && running.size() < std::size_t(parallel)) {
      const std::size_t index = next++;
      if (!start_child(index, job, running))
        done(index, ChildEnd{kNoChild, "cannot start a process for this file\n", 0});
    }
    if (running.empty() || !wait_a_moment(running, done)) break;
  }
  for (; passed_on != 0 && next < count; ++next)
    done(next, ChildEnd{kSignalStatusBase + passed_on, "", 0, false, passed_on});
}

void run_in_children(std::size_t count, int parallel, const std::function<void(std::size_t)>& job,
                     const std::function<void(std::size_t, const ChildEnd&)>& done) {
  const std::atomic<int> never{0};
  run_in_children(count, parallel, job, done, never);
}

}  // namespace stl2wrl::os
