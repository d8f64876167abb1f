// Other runs of this program as child processes on POSIX: posix_spawn, a
// private standard error through a pipe, and waitpid.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/host_os.h"
#include "runtime/values/signal_status.h"

extern char** environ;

namespace stl2wrl::os {
namespace {

// A child that could not be made.
constexpr int kNoChild = 71;
// How long the wait for children waits for their messages between looks at
// their ends: a stop signal does not wake the wait, which the stop handlers'
// SA_RESTART restarts.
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

// A child's standard error is a pipe, read as it fills so that the child
// never waits on it; no file is needed, so no writable temporary folder.
struct Running {
  pid_t pid;
  int standard_error;  // the pipe's reading end
  std::string said;    // what came through it so far
  Clock::time_point started;
  int stopped_by = 0;
};
// By index of the argument list: the order the children started in.
using RunningChildren = std::map<std::size_t, Running>;

using DoneCall = std::function<void(std::size_t, const ChildEnd&)>;

// How a child starts: the stop signals at their default action, as in any
// fresh process, even where this one ignores them; and `standard_error` as
// its standard error.
class SpawnSetup {
 public:
  explicit SpawnSetup(int standard_error) {
    attributes_made_ = posix_spawnattr_init(&attributes_) == 0;
    actions_made_ = posix_spawn_file_actions_init(&actions_) == 0;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : kStopSignals) sigaddset(&defaults, number);
    ready_ = attributes_made_ && actions_made_ &&
             posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
             posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF) == 0 &&
             posix_spawn_file_actions_adddup2(&actions_, standard_error, STDERR_FILENO) == 0;
  }
  ~SpawnSetup() {
    if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_made_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The new child's id, or nothing when it could not be made.
  std::optional<pid_t> spawn(const std::string& program,
                             const std::vector<std::string>& arguments) {
    if (!ready_) {
      errno = ENOMEM;  // what the set-up's calls fail for
      return std::nullopt;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int error =
            posix_spawn(&child, program.c_str(), &actions_, &attributes_, argv.data(), environ);
        error != 0) {
      errno = error;  // posix_spawn answers with it rather than setting it
      return std::nullopt;
    }
    return child;
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributes_made_ = false;
  bool actions_made_ = false;
  bool ready_ = false;
};

// Reads what `child` has written so far; true once its pipe is at its end.
bool read_pipe(Running& child) {
  char block[4096];
  for (;;) {
    const ssize_t n = read(child.standard_error, block, sizeof block);
    if (n > 0) {
      child.said.append(block, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 || errno != EAGAIN;
    }
  }
}

// Why a child could not be made, after "cannot start a process for this file".
std::string start_failure(int error) {
  switch (error) {
    case EAGAIN:
      return ": no more processes";
    case EMFILE:
    case ENFILE:
      return ": too many open files";
    case ENOMEM:
      return ": not enough memory";
    default:
      return "";
  }
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return status_for_signal(WTERMSIG(wait_status));
  return kNoChild;
}

// Starts `program` with the argument list `index`; 0, or the errno of what
// kept the child from being made.
int start_child(const std::string& program, const std::vector<std::string>& arguments,
                std::size_t index, RunningChildren& running) {
  // Both ends close on exec: the other children keep their hands off this
  // one's pipe, and this child gets its writing end as standard error only.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  const std::optional<pid_t> child = SpawnSetup(ends[1]).spawn(program, arguments);
  const int spawn_error = errno;
  close(ends[1]);
  if (!child) {
    close(ends[0]);
    return spawn_error;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  running.emplace(index, Running{*child, ends[0], {}, Clock::now()});
  return 0;
}

// Gives the child that ended to `done`; false when it is none of ours.
bool report_end(pid_t ended, int wait_status, RunningChildren& running, const DoneCall& done) {
  for (auto it = running.begin(); it != running.end(); ++it) {
    if (it->second.pid != ended) continue;
    const std::size_t index = it->first;
    Running child = std::move(it->second);
    running.erase(it);
    const double seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    // The child is gone, so its pipe holds all it will ever say.
    read_pipe(child);
    close(child.standard_error);
    ChildEnd end{status_of(wait_status), std::move(child.said), seconds, true,
                 child.stopped_by};
    done(index, end);
    return true;
  }
  return false;
}

// Reads what the running children say for a moment at most.
void listen_a_moment(RunningChildren& running) {
  std::vector<pollfd> pipes;
  for (const auto& [index, child] : running) pipes.push_back({child.standard_error, POLLIN, 0});
  const int timeout = static_cast<int>(kLookEvery.count());
  if (poll(pipes.data(), pipes.size(), timeout) <= 0) return;
  for (auto& [index, child] : running) read_pipe(child);
}

// Waits a moment for a child to end and reports it; false when no child is
// left to wait for.
bool wait_a_moment(RunningChildren& running, const DoneCall& done) {
  int wait_status = 0;
  const pid_t ended = waitpid(-1, &wait_status, WNOHANG);
  if (ended < 0) return errno == EINTR;
  if (ended == 0) {
    listen_a_moment(running);
    return true;
  }
  report_end(ended, wait_status, running, done);
  return true;
}

}  // namespace

std::string own_program() { return "/proc/self/exe"; }

void run_children(const std::string& program,
                  const std::vector<std::vector<std::string>>& arguments, int parallel,
                  const DoneCall& done, const std::atomic<int>& stop) {
  const std::size_t count = arguments.size();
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
      if (const int error = start_child(program, arguments[index], index, running); error != 0)
        done(index, ChildEnd{kNoChild,
                             "cannot start a process for this file" + start_failure(error) + "\n",
                             0});
    }
    if (running.empty() || !wait_a_moment(running, done)) break;
  }
  for (; passed_on != 0 && next < count; ++next)
    done(next, ChildEnd{status_for_signal(passed_on), "", 0, false, passed_on});
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(getpid()); }

// A parent gone before the signal was asked for has handed this process on
// to another already: the check after it sees that.
void end_with_parent(std::uint64_t parent) {
  prctl(PR_SET_PDEATHSIG, kOrphanSignal);
  if (static_cast<std::uint64_t>(getppid()) != parent) _exit(status_for_signal(kOrphanSignal));
}

}  // namespace stl2wrl::os
