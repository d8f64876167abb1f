#pragma once
// What only the hosts need of the operating system: the program's own file
// and folder, other runs of this program as child processes, the terminal
// and the processors. The hosts declare them; the platform folder the build
// chooses defines them, except run_children, whose loop is the hosts' own
// (hosts/child_runs.cpp) over the children the platform gives. Which file a name reaches is the file layer's to say
// (OsFileSystem::reach), by the rules its opens follow.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stl2wrl::os {

// Called first thing in main: standard input, output and error that the
// process was started without are opened on a device, so that no file the
// program opens later takes their place and gets its reports. Input reads
// as empty; output and error still refuse every write, as a closed stream
// does, so that text nobody can see is never counted as shown.
void open_missing_standard_streams();

// The folder that holds the running program's own file; empty when unknown.
std::string program_folder();

// Makes `folder` the current directory; false when it cannot.
bool change_directory(const std::string& folder);

// The running program's own file, as run_children can start it again.
std::string own_program();

// How one child of run_children ended: its exit status (128 + the signal
// when a signal ended it, as shells say), what it wrote to standard error,
// and how long it ran.
struct ChildEnd {
  int status = 0;
  std::string standard_error;
  double seconds = 0;
  bool started = true;  // false: a stop came before this child was made
  int stopped_by = 0;   // the stop signal passed on to it; 0 when none was
};

// Runs `program` once for each list in `arguments` (the arguments after the
// program's name), each in a child process of its own, at most `parallel` at
// a time, in the order of the lists. Each child's standard error is kept
// apart and given to `done`, in this process, with the list's index, as it
// ends. Once `stop` holds a signal's number, that signal goes to each running
// child in the order they started, no child starts any more, and after the
// running ones have ended each list never started is given to `done` with
// `started` false. The wait notices `stop` within moments; a child still
// running a few seconds after the signal is killed.
void run_children(const std::string& program,
                  const std::vector<std::vector<std::string>>& arguments, int parallel,
                  const std::function<void(std::size_t, const ChildEnd&)>& done,
                  const std::atomic<int>& stop);

// The status of a child that could not be made, as sysexits' EX_OSERR.
constexpr int kNoChildStatus = 71;

// One child's end as the system tells it.
struct ChildExit {
  std::size_t index = 0;  // the argument list it was started with
  int status = 0;         // as in ChildEnd
  std::string standard_error;
};

// What run_children asks of the system, one child at a time: the order, the
// limit, the stop and its grace are the loop's, above this.
class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;

  // How many children one wait can watch; the loop runs no more at once.
  virtual std::size_t most_running() const = 0;

  // What kept a child from being made, as said after "cannot start a process
  // for this file: "; empty when the system does not tell.
  struct StartFailure {
    std::string cause;
  };
  // Starts `program` with `arguments` as child `index`, its standard error
  // kept apart until its end; the failure when no child could be made.
  virtual std::optional<StartFailure> start(std::size_t index, const std::string& program,
                                            const std::vector<std::string>& arguments) = 0;

  // Passes the stop signal `signal_number` on to running child `index`.
  virtual void send_stop(std::size_t index, int signal_number) = 0;

  // Ends running child `index` outright, as SIGKILL would.
  virtual void kill(std::size_t index) = 0;

  // What one wait saw: a child's end, no end within the time, or no end
  // that the system can ever tell (the children left are gone unseen).
  struct Waited {
    enum class What { ended, nothing_yet, no_more };
    What what = What::nothing_yet;
    ChildExit exit;  // when ended
  };
  // Waits for a running child to end, at most about `most`, so that the
  // loop above sees a stop within moments.
  virtual Waited wait(std::chrono::milliseconds most) = 0;
};

// The system's children, ready for run_children.
std::unique_ptr<ChildProcesses> child_processes();

// Who this process is, as a child of it passes to end_with_parent.
std::uint64_t process_id();

// Called first thing in a child of run_children: the child ends with a stop
// signal once `parent` is gone, however it went, and at once when it is gone
// already.
void end_with_parent(std::uint64_t parent);

// True when standard error goes to a terminal, where a line may be redrawn.
bool standard_error_is_terminal();

// The columns of the terminal `terminal` writes to, as it is now; 0 when it
// is no terminal or does not say.
int terminal_columns(std::FILE* terminal);

// The processors this process may run on; at least 1.
int processor_count();

}  // namespace stl2wrl::os
