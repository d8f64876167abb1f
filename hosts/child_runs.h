#pragma once
// The loop of run_children over the children a platform gives: the order,
// the limit, the stop passed on and its grace, and the lists never started.
// Given its own clock, so that a test can run it with no processes at all.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "hosts/host_os.h"

namespace stl2wrl::os {

using ChildClock = std::function<std::chrono::steady_clock::time_point()>;

// How long one wait for the children lasts before `stop` is looked at again.
constexpr std::chrono::milliseconds kChildLookEvery{10};
// A child stops at its next whole line, and one stuck in the system leaves
// by itself within a second; one still running this long after the stop is
// killed, so that the run ends whatever a child does.
constexpr std::chrono::seconds kChildStopGrace{5};

// run_children, on `children` and by `now`.
void run_children_on(ChildProcesses& children, const std::string& program,
                     const std::vector<std::vector<std::string>>& arguments, int parallel,
                     const std::function<void(std::size_t, const ChildEnd&)>& done,
                     const std::atomic<int>& stop, const ChildClock& now);

}  // namespace stl2wrl::os
