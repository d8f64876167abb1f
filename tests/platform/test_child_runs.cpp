// The loop of run_children against children of a fake system on a fake
// clock: the order, the limit, failed starts, the stop passed on in start
// order, the kill once the grace is over, and the lists never started. Each
// case is the log of what the loop asked of the children and reported, by
// the fake time in milliseconds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/child_runs.h"
#include "runtime/values/signal_status.h"

namespace stl2wrl {
namespace {

using os::ChildProcesses;
using Milliseconds = long long;

// Half the largest value, not the largest itself, so that adding the fake clock's time to it, as
// start() does, cannot overflow. The sum still lies far past the deadlines the cases reach.
constexpr Milliseconds kNever = std::numeric_limits<Milliseconds>::max() / 2;
constexpr int kInterrupt = 2;  // SIGINT's number
// 137 in the expected logs, that is 128 + 9.
constexpr int kKilled = status_for_signal(9);

// How one scripted child behaves.
struct Script {
  Milliseconds runs_for = 10;
  // Counted from the stop, not from the start. With kNever the stop leaves the child's end where
  // it was.
  Milliseconds after_stop = kNever;  // how long it takes to end once stopped
  std::optional<std::string> start_fails;  // the cause given
};

// Children that end by their scripts on a clock that only the waits move,
// each wait up to the time asked or to the next end. `stop` is raised by
// the wait that reaches `stop_at`.
class FakeChildren final : public ChildProcesses {
 public:
  // `stop` is held by reference and must be the same flag the loop is given: a wait here raises it
  // and the loop sees it.
  FakeChildren(std::vector<Script> scripts, std::size_t most, std::atomic<int>& stop,
               Milliseconds stop_at)
      : scripts_(std::move(scripts)), most_(most), stop_(stop), stop_at_(stop_at) {}

  // Handed to the loop as its clock, so the durations it reports and the times in the log come
  // from the same counter.
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_));
  }

  std::size_t most_running() const override { return most_; }

  std::optional<StartFailure> start(std::size_t index, const std::string& program,
                                    const std::vector<std::string>& arguments) override {
    EXPECT_EQ(program, "prog");
    // Each child's only argument is its own index, which catches a loop that pairs an index with
    // another child's arguments.
    EXPECT_EQ(arguments, std::vector<std::string>{std::to_string(index)});
    note("start " + std::to_string(index));
    const Script& script = scripts_.at(index);
    // Noted already, but not yet in running_: a failed start shows in the log, takes no place
    // among the running and is never waited for.
    if (script.start_fails) return StartFailure{*script.start_fails};
    running_[index] = now_ + script.runs_for;
    max_running_ = std::max(max_running_, running_.size());
    return std::nullopt;
  }

  void send_stop(std::size_t index, int signal_number) override {
    note("stop " + std::to_string(index) + " by " + std::to_string(signal_number));
    // at() throws for a child that is not running, so a stop sent to one that has already ended
    // fails the test.
    Milliseconds& end = running_.at(index);
    // A stop can only bring the end forward. A child due at 22 that is stopped at 20 and needs 5
    // ms still ends at 22, not at 25.
    if (scripts_[index].after_stop != kNever)
      end = std::min(end, now_ + scripts_[index].after_stop);
    stopped_with_[index] = status_for_signal(signal_number);
  }

  void kill(std::size_t index) override {
    note("kill " + std::to_string(index));
    // The end is due at once: the next wait returns it without moving the clock.
    running_.at(index) = now_;
    // Replaces the status left by the earlier stop, so a deaf child ends with 137 rather than 130.
    stopped_with_[index] = kKilled;
  }

  Waited wait(std::chrono::milliseconds most) override {
    EXPECT_FALSE(running_.empty()) << "a wait with no child running";
    const Milliseconds deadline = now_ + most.count();
    auto first = running_.end();
    // Picks the earliest end within the deadline. The map runs by index and the comparison is
    // strict, so of two children due at the same time the lower index is told first.
    for (auto it = running_.begin(); it != running_.end(); ++it)
      if (it->second <= deadline && (first == running_.end() || it->second < first->second))
        first = it;
    // Nothing ends in time, so the whole wait passes. Only such a wait raises the stop: with
    // `stop_at` 0 and a first wait of 10 ms, the loop learns of it at 10. A signal already held is
    // not replaced.
    if (first == running_.end()) {
      now_ = deadline;
      if (now_ >= stop_at_ && stop_.load() == 0) stop_ = kInterrupt;
      return {};
    }
    now_ = std::max(now_, first->second);
    // Copied before the erase, which invalidates the iterator.
    const std::size_t index = first->first;
    running_.erase(first);
    // A child that ends by itself gives its index as status, so an end reported for the wrong
    // child shows in the log.
    const int status = stopped_with_.contains(index) ? stopped_with_[index] : int(index);
    return {Waited::What::ended, os::ChildExit{index, status, "said " + std::to_string(index)}};
  }

  // Public because the tests' report callbacks write here too, which puts the loop's requests and
  // its reports into one sequence.
  void note(const std::string& what) { log.push_back(std::to_string(now_) + " " + what); }

  std::vector<std::string> log;
  std::size_t max_running_ = 0;

 private:
  std::vector<Script> scripts_;
  std::size_t most_;
  std::atomic<int>& stop_;
  Milliseconds stop_at_;
  Milliseconds now_ = 0;
  std::map<std::size_t, Milliseconds> running_;  // when each ends
  std::map<std::size_t, int> stopped_with_;
};

Script runs(Milliseconds how_long) { return {how_long, kNever, std::nullopt}; }
Script fails(const std::string& cause) { return {0, kNever, cause}; }

// How an end reads in the log.
std::string end_line(std::size_t index, const os::ChildEnd& end) {
  // "never" marks a child the loop did not try to start. A start that was tried and failed still
  // reads "end", with status 71.
  std::string line = (end.started ? "end " : "never ") + std::to_string(index) + " status " +
                     std::to_string(end.status);
  if (end.stopped_by != 0) line += " by " + std::to_string(end.stopped_by);
  if (!end.standard_error.empty()) line += " [" + end.standard_error + "]";
  // The half rounds to the nearest millisecond, since the conversion to int alone would turn
  // 29.999 into 29. A zero duration is left out, as after a failed start.
  if (end.seconds != 0) line += " after " + std::to_string(int(end.seconds * 1000 + 0.5)) + " ms";
  return line;
}

struct LoopCase {
  const char* label;
  std::vector<Script> scripts;
  int parallel;
  std::size_t most_running;
  Milliseconds stop_at;  // kNever: no stop
  std::vector<std::string> log;
  std::size_t max_running;
};

// Sets no bound of its own, so `parallel` alone decides how many run.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

TEST(ChildRuns, LoopAsksAndReportsInOrder) {
  // Only a kill ends this one.
  const Script deaf = runs(kNever);
  const Script heeds{kNever, 5, std::nullopt};
  // Ends are logged at their exact time, but a stop or a kill only when a wait returns. In the
  // deaf case the stop goes out at 20 and child 1 ends at 25; waits of 10 ms from there reach
  // 5015, still within a grace of 5000 ms, and then 5025, where both kills fall.
  const LoopCase cases[] = {
      {"in order, two at a time, each end making room for the next",
       {runs(30), runs(10), runs(10), runs(50)},
       2,
       kAny,
       kNever,
       {"0 start 0", "0 start 1", "10 end 1 status 1 [said 1] after 10 ms", "10 start 2",
        "20 end 2 status 2 [said 2] after 10 ms", "20 start 3",
        "30 end 0 status 0 [said 0] after 30 ms", "70 end 3 status 3 [said 3] after 50 ms"},
       2},
      {"no limit below one",
       {runs(10), runs(10)},
       0,
       kAny,
       kNever,
       {"0 start 0", "10 end 0 status 0 [said 0] after 10 ms", "10 start 1",
        "20 end 1 status 1 [said 1] after 10 ms"},
       1},
      {"a negative limit is one too",
       {runs(10), runs(10)},
       -3,
       kAny,
       kNever,
       {"0 start 0", "10 end 0 status 0 [said 0] after 10 ms", "10 start 1",
        "20 end 1 status 1 [said 1] after 10 ms"},
       1},
      {"no more at once than one wait watches",
       {runs(10), runs(10), runs(10)},
       8,
       2,
       kNever,
       {"0 start 0", "0 start 1", "10 end 0 status 0 [said 0] after 10 ms", "10 start 2",
        "10 end 1 status 1 [said 1] after 10 ms", "20 end 2 status 2 [said 2] after 10 ms"},
       2},
      {"a start that fails is reported, with its cause if any, and the next starts",
       {fails("no more processes"), fails(""), runs(10)},
       2,
       kAny,
       kNever,
       {"0 start 0", "0 end 0 status 71 [cannot start a process for this file: no more processes\n]",
        "0 start 1", "0 end 1 status 71 [cannot start a process for this file\n]", "0 start 2",
        "10 end 2 status 2 [said 2] after 10 ms"},
       1},
      {"a stop goes to the running children in start order; the rest never start",
       {heeds, heeds, heeds, heeds},
       2,
       kAny,
       20,
       {"0 start 0", "0 start 1", "20 stop 0 by 2", "20 stop 1 by 2",
        "25 end 0 status 130 by 2 [said 0] after 25 ms",
        "25 end 1 status 130 by 2 [said 1] after 25 ms", "25 never 2 status 130 by 2",
        "25 never 3 status 130 by 2"},
       2},
      {"a child that ended before the stop hears none",
       {runs(10), heeds, heeds},
       2,
       kAny,
       20,
       {"0 start 0", "0 start 1", "10 end 0 status 0 [said 0] after 10 ms", "10 start 2",
        "20 stop 1 by 2", "20 stop 2 by 2", "25 end 1 status 130 by 2 [said 1] after 25 ms",
        "25 end 2 status 130 by 2 [said 2] after 15 ms"},
       2},
      {"a child deaf to the stop is killed at the first look past the grace, once",
       {deaf, heeds, deaf, runs(10)},
       3,
       kAny,
       20,
       {"0 start 0", "0 start 1", "0 start 2", "20 stop 0 by 2", "20 stop 1 by 2",
        "20 stop 2 by 2", "25 end 1 status 130 by 2 [said 1] after 25 ms", "5025 kill 0",
        "5025 kill 2", "5025 end 0 status 137 by 2 [said 0] after 5025 ms",
        "5025 end 2 status 137 by 2 [said 2] after 5025 ms", "5025 never 3 status 130 by 2"},
       3},
      {"a stop in the first wait starts nothing more",
       {heeds, heeds},
       1,
       kAny,
       0,
       {"0 start 0", "10 stop 0 by 2", "15 end 0 status 130 by 2 [said 0] after 15 ms",
        "15 never 1 status 130 by 2"},
       1},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh for each case, since a raised stop would keep the next case from starting anything.
    std::atomic<int> stop{0};
    FakeChildren children(c.scripts, c.most_running, stop, c.stop_at);
    std::vector<std::vector<std::string>> arguments;
    for (std::size_t i = 0; i < c.scripts.size(); ++i) arguments.push_back({std::to_string(i)});
    os::run_children_on(
        children, "prog", arguments, c.parallel,
        [&](std::size_t index, const os::ChildEnd& end) { children.note(end_line(index, end)); },
        stop, [&] { return children.now(); });
    EXPECT_EQ(children.log, c.log);
    // Counted by the fake itself, apart from the log, as the most children running at one time.
    EXPECT_EQ(children.max_running_, c.max_running);
  }
}

TEST(ChildRuns, StopAlreadyHeldStartsNoChild) {
  // Set before the loop begins, so both children are reported with 128 + 15 = 143, with no start
  // and no wait in the log.
  std::atomic<int> stop{15};
  FakeChildren children({runs(10), runs(10)}, kAny, stop, kNever);
  os::run_children_on(
      children, "prog", {{"0"}, {"1"}}, 2,
      [&](std::size_t index, const os::ChildEnd& end) { children.note(end_line(index, end)); },
      stop, [&] { return children.now(); });
  EXPECT_EQ(children.log,
            (std::vector<std::string>{"0 never 0 status 143 by 15", "0 never 1 status 143 by 15"}));
}

// The system can tell no more ends: the loop returns rather than waiting on
// or starting more.
TEST(ChildRuns, WaitThatCanTellNoMoreEndsTheLoop) {
  class Gone final : public ChildProcesses {
   public:
    // Above the limit of one passed below, so it is that limit which holds back the second child.
    std::size_t most_running() const override { return 4; }
    std::optional<StartFailure> start(std::size_t, const std::string&,
                                      const std::vector<std::string>&) override {
      ++starts;
      return std::nullopt;
    }
    void send_stop(std::size_t, int) override {}
    void kill(std::size_t) override {}
    Waited wait(std::chrono::milliseconds) override {
      ++waits;
      // The exit beside no_more is empty and describes no child.
      return {Waited::What::no_more, {}};
    }
    int starts = 0;
    int waits = 0;
  } gone;
  const std::atomic<int> stop{0};
  int reports = 0;
  os::run_children_on(
      gone, "prog", {{"a"}, {"b"}}, 1, [&](std::size_t, const os::ChildEnd&) { ++reports; },
      stop, [] { return std::chrono::steady_clock::time_point(); });
  // The second child could start only after the first had ended, and that end is never told.
  EXPECT_EQ(gone.starts, 1);
  EXPECT_EQ(gone.waits, 1);
  // Not even the child that was started is reported, as its status is unknown.
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace stl2wrl
