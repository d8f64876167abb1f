// run_children written once, over the primitives of the platform's children.

#include "hosts/child_runs.h"

#include <algorithm>
#include <map>
#include <utility>

#include "runtime/values/signal_status.h"

namespace stl2wrl::os {
namespace {

using DoneCall = std::function<void(std::size_t, const ChildEnd&)>;
using TimePoint = std::chrono::steady_clock::time_point;

struct Running {
  TimePoint started;
  // The signal passed on to this child while it ran, 0 if none; it is handed on with the child's
  // end.
  int stopped_by = 0;
};

// One call of run_children: which lists have started, which run, and where
// the stop stands.
class ChildRun {
 public:
  // At least one child may run, even for a parallel of 0 or less, and at most what the platform's
  // children allow: 8 asked with a limit of 4 gives 4. The arguments are held by reference, so
  // they must outlive the run.
  ChildRun(ChildProcesses& children, const std::string& program,
           const std::vector<std::vector<std::string>>& arguments, int parallel,
           const DoneCall& done, const ChildClock& now)
      : children_(children),
        program_(program),
        arguments_(arguments),
        most_(std::min<std::size_t>(std::max(parallel, 1), children.most_running())),
        done_(done),
        now_(now) {}

  // The stop passed on once, to the running children in the order they
  // started; from then on none starts.
  void look_at_stop(int stop_signal) {
    // Only the first nonzero signal is acted on; a later look neither sends it again nor restarts
    // the grace period.
    if (stop_signal == 0 || passed_on_ != 0) return;
    passed_on_ = stop_signal;
    passed_on_at_ = now_();
    for (auto& [index, child] : running_) {
      children_.send_stop(index, stop_signal);
      child.stopped_by = stop_signal;
    }
  }

  void kill_after_grace() {
    // The kill goes out once, and only when more than the grace has passed since the stop. The
    // killed children stay in the map until their ends are waited for.
    if (passed_on_ == 0 || killed_ || now_() - passed_on_at_ <= kChildStopGrace) return;
    killed_ = true;
    for (const auto& [index, child] : running_) children_.kill(index);
  }

  void start_more() {
    while (passed_on_ == 0 && next_ < arguments_.size() && running_.size() < most_) {
      const std::size_t index = next_++;
      // A list that cannot start is reported at once with no running time and takes no slot, so
      // the loop goes straight on to the next one.
      if (const auto failure = children_.start(index, program_, arguments_[index])) {
        std::string why = "cannot start a process for this file";
        if (!failure->cause.empty()) why += ": " + failure->cause;
        done_(index, ChildEnd{kNoChildStatus, why + "\n", 0});
      } else {
        running_.emplace(index, Running{now_()});
      }
    }
  }

  // Waits a moment for a child's end and reports it; false once there is
  // nothing left to wait for.
  bool wait_a_moment() {
    if (running_.empty()) return false;
    ChildProcesses::Waited waited = children_.wait(kChildLookEvery);
    using What = ChildProcesses::Waited::What;
    // Leaves the loop even if children are still in the map, as no end would come for them.
    if (waited.what == What::no_more) return false;
    if (waited.what == What::ended) report(std::move(waited.exit));
    return true;
  }

  void report_never_started() {
    // Does nothing without a stop. After one, each list left over is reported with the signal's
    // status.
    for (; passed_on_ != 0 && next_ < arguments_.size(); ++next_)
      done_(next_, ChildEnd{status_for_signal(passed_on_), "", 0, false, passed_on_});
  }

 private:
  void report(ChildExit exit) {
    const auto it = running_.find(exit.index);
    if (it == running_.end()) return;
    // Copied before the erase, which would leave the iterator dangling.
    const Running child = it->second;
    running_.erase(it);
    const double seconds = std::chrono::duration<double>(now_() - child.started).count();
    done_(exit.index, ChildEnd{exit.status, std::move(exit.standard_error), seconds, true,
                               child.stopped_by});
  }

  ChildProcesses& children_;
  const std::string& program_;
  const std::vector<std::vector<std::string>>& arguments_;
  const std::size_t most_;
  const DoneCall& done_;
  const ChildClock& now_;
  std::map<std::size_t, Running> running_;  // by list index: the order they started in
  // Lists below this index have been started or have failed to start.
  std::size_t next_ = 0;
  int passed_on_ = 0;
  TimePoint passed_on_at_;
  bool killed_ = false;
};

}  // namespace

void run_children_on(ChildProcesses& children, const std::string& program,
                     const std::vector<std::vector<std::string>>& arguments, int parallel,
                     const DoneCall& done, const std::atomic<int>& stop, const ChildClock& now) {
  ChildRun run(children, program, arguments, parallel, done, now);
  // The stop is looked at before anything starts, so one already set on entry starts no child.
  // Each wait is short, which lets a stop or an expired grace be noticed while children still run.
  // The loop ends once none is running, since by then every list has been tried or a stop holds
  // the rest back.
  do {
    run.look_at_stop(stop.load(std::memory_order_relaxed));
    run.kill_after_grace();
    run.start_more();
  } while (run.wait_a_moment());
  run.report_never_started();
}

void run_children(const std::string& program,
                  const std::vector<std::vector<std::string>>& arguments, int parallel,
                  const DoneCall& done, const std::atomic<int>& stop) {
  const std::unique_ptr<ChildProcesses> children = child_processes();
  run_children_on(*children, program, arguments, parallel, done, stop,
                  [] { return std::chrono::steady_clock::now(); });
}

}  // namespace stl2wrl::os
