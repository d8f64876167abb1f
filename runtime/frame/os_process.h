#pragma once
// What the frame and the hosts need of the operating system's process
// services. The portable side declares them; the platform layer that a host
// links defines them.

#include <cstddef>
#include <functional>
#include <string>

namespace stl2wrl::os {

// An arithmetic fault (an integer division by zero) calls `handler` on the
// thread that caused it, with the signal's number.
void on_arithmetic_fault(void (*handler)(int));

// SIGINT, SIGTERM and SIGHUP call `handler` with the signal's number, on
// whichever thread the system picks; it may only store lock-free atomics.
// No handler gives the system's own ending back.
void on_stop_signals(void (*handler)(int));

// A write to a pipe without a reader, or past the file-size limit, comes back
// as a failed write instead of ending the process.
void ignore_write_signals();

// Leaves at once with `status`: other threads may still run, so no static
// destructors and no exit handlers.
[[noreturn]] void leave_process(int status);

// The folder that holds the running program's own file; empty when unknown.
std::string program_folder();

// Makes `folder` the current directory; false when it cannot.
bool change_directory(const std::string& folder);

// How one child of run_in_children ended: its exit status (128 + the signal
// when a signal ended it, as shells say), what it wrote to standard error,
// and how long it ran.
struct ChildEnd {
  int status = 0;
  std::string standard_error;
  double seconds = 0;
};

// Runs `job(i)` for each i below `count`, each in a child process of its own
// (a copy of this one: call it before any thread starts), at most `parallel`
// at a time. `job` ends its process with its status. Each child's standard
// error is kept apart and given to `done`, in this process, as it ends.
void run_in_children(std::size_t count, int parallel, const std::function<void(std::size_t)>& job,
                     const std::function<void(std::size_t, const ChildEnd&)>& done);

// True when standard error goes to a terminal, where a line may be redrawn.
bool standard_error_is_terminal();

// The processors this process may run on; at least 1.
int processor_count();

}  // namespace stl2wrl::os
