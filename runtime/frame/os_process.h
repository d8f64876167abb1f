#pragma once
// What the frame needs of the operating system's process services: stop
// requests, arithmetic faults, write signals, leaving at once and the local
// clock. The portable side declares them; the platform layer that a host
// links defines them. What only the hosts use is in hosts/host_os.h.

#include <ctime>
#include <optional>

namespace stl2wrl::os {

// An arithmetic fault (an integer division by zero) calls `handler` on the
// thread that caused it, with the signal's number.
void on_arithmetic_fault(void (*handler)(int));

// SIGINT, SIGTERM and SIGHUP call `handler` with the signal's number, on
// whichever thread the system picks; it may only store lock-free atomics.
// A system without signals hands on its own stop requests as the numbers of
// the signals that mean the same.
// No handler gives the system's own ending back.
void on_stop_signals(void (*handler)(int));

// A write to a pipe without a reader, or past the file-size limit, comes back
// as a failed write instead of ending the process.
void ignore_write_signals();

// Leaves at once with `status`: other threads may still run, so no static
// destructors and no exit handlers.
[[noreturn]] void leave_process(int status);

// The time of day on the local clock, as the user has set its zone.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// `moment` on the local clock; nothing when the system cannot tell.
std::optional<LocalTime> local_time(std::time_t moment);

}  // namespace stl2wrl::os
