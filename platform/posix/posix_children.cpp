// Other runs of this program as child processes on POSIX: posix_spawn, a
// private standard error through a pipe, and waitpid. The loop over them is
// the hosts' (hosts/child_runs.cpp).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/host_os.h"
#include "runtime/values/signal_status.h"

extern char** environ;

namespace stl2wrl::os {
namespace {

// What a child gets when its parent is gone: a stop, so that it ends at a
// whole line as it would at a person's request.
constexpr int kOrphanSignal = SIGTERM;
constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A child's standard error is a pipe, read as it fills so that the child
// never waits on it; no file is needed, so no writable temporary folder.
struct Running {
  pid_t pid;
  int standard_error;  // the pipe's reading end
  std::string said;    // what came through it so far
};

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

// Why a child could not be made, after "cannot start a process for this file: ".
std::string start_failure(int error) {
  switch (error) {
    case EAGAIN:
      return "no more processes";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ENOMEM:
      return "not enough memory";
    default:
      return "";
  }
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return status_for_signal(WTERMSIG(wait_status));
  return kNoChildStatus;
}

class PosixChildren final : public ChildProcesses {
 public:
  PosixChildren() = default;
  PosixChildren(const PosixChildren&) = delete;
  PosixChildren& operator=(const PosixChildren&) = delete;
  ~PosixChildren() override {
    for (const auto& [index, child] : running_) close(child.standard_error);
  }

  // One poll watches any number of pipes.
  std::size_t most_running() const override { return std::numeric_limits<std::size_t>::max(); }

  std::optional<StartFailure> start(std::size_t index, const std::string& program,
                                    const std::vector<std::string>& arguments) override {
    // Both ends close on exec: the other children keep their hands off this
    // one's pipe, and this child gets its writing end as standard error only.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return StartFailure{start_failure(errno)};
    const std::optional<pid_t> child = SpawnSetup(ends[1]).spawn(program, arguments);
    const int spawn_error = errno;
    close(ends[1]);
    if (!child) {
      close(ends[0]);
      return StartFailure{start_failure(spawn_error)};
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    running_.emplace(index, Running{*child, ends[0], {}});
    return std::nullopt;
  }

  void send_stop(std::size_t index, int signal_number) override {
    ::kill(running_.at(index).pid, signal_number);
  }

  void kill(std::size_t index) override { ::kill(running_.at(index).pid, SIGKILL); }

  // A stop signal does not wake the wait, which the stop handlers'
  // SA_RESTART restarts: the pipes are listened to for `most` between
  // looks at the children's ends.
  Waited wait(std::chrono::milliseconds most) override {
    int wait_status = 0;
    const pid_t ended = waitpid(-1, &wait_status, WNOHANG);
    if (ended < 0) return {errno == EINTR ? Waited::What::nothing_yet : Waited::What::no_more, {}};
    if (ended == 0) {
      listen(most);
      return {};
    }
    return end_of(ended, wait_status);
  }

 private:
  // The end of the child `ended`; nothing when it is none of ours.
  Waited end_of(pid_t ended, int wait_status) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (it->second.pid != ended) continue;
      Running child = std::move(it->second);
      const std::size_t index = it->first;
      running_.erase(it);
      // The child is gone, so its pipe holds all it will ever say.
      read_pipe(child);
      close(child.standard_error);
      return {Waited::What::ended, ChildExit{index, status_of(wait_status), std::move(child.said)}};
    }
    return {};
  }

  // Reads what the running children say for `most` at most.
  void listen(std::chrono::milliseconds most) {
    std::vector<pollfd> pipes;
    for (const auto& [index, child] : running_) pipes.push_back({child.standard_error, POLLIN, 0});
    if (poll(pipes.data(), pipes.size(), static_cast<int>(most.count())) <= 0) return;
    for (auto& [index, child] : running_) read_pipe(child);
  }

  // By index of the argument list.
  std::map<std::size_t, Running> running_;
};

}  // namespace

std::string own_program() { return "/proc/self/exe"; }

std::unique_ptr<ChildProcesses> child_processes() { return std::make_unique<PosixChildren>(); }

std::uint64_t process_id() { return static_cast<std::uint64_t>(getpid()); }

// A parent gone before the signal was asked for has handed this process on
// to another already: the check after it sees that.
void end_with_parent(std::uint64_t parent) {
  prctl(PR_SET_PDEATHSIG, kOrphanSignal);
  if (static_cast<std::uint64_t>(getppid()) != parent) _exit(status_for_signal(kOrphanSignal));
}

}  // namespace stl2wrl::os
