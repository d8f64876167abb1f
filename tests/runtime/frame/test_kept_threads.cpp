// Threads kept from one in-process program to the next: a join still means the
// body is over, no two bodies share a thread, and programs run one after
// another on the same threads each start from fresh stores.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "runtime/frame/kept_threads.h"
#include "tests/runtime/frame/process_harness.h"

namespace stl2wrl::testing {
namespace {

TEST(KeptThreads, AJoinReturnsOnlyOnceTheBodyAndWhatItHeldAreGone) {
  KeptThreads threads;
  auto held = std::make_shared<int>(0);
  std::atomic<bool> done{false};
  StartedThread started = threads.start([held, &done] {
    std::this_thread::sleep_for(20ms);
    done.store(true);
  });
  started.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(held.use_count(), 1) << "the body's captures outlived its join";
  started.join();  // a second join does nothing
}

// Three bodies at once, as a program's three threads, twice over.
TEST(KeptThreads, BusyThreadsAreNeverSharedAndJoinedOnesAreTakenAgain) {
  constexpr int kAtOnce = 3;
  KeptThreads threads;
  std::set<std::thread::id> first_ids;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> arrived{0};
    std::atomic<bool> go{false};
    std::vector<std::thread::id> ids(kAtOnce);
    std::vector<StartedThread> started;
    for (int i = 0; i < kAtOnce; ++i) {
      started.push_back(threads.start([&, i] {
        ids[i] = std::this_thread::get_id();
        arrived.fetch_add(1);
        while (!go.load()) std::this_thread::sleep_for(1ms);
      }));
    }
    // Each body waits for the others, so they can only all arrive on threads of their own.
    ASSERT_TRUE(wait_until([&] { return arrived.load() == kAtOnce; }));
    go.store(true);
    for (StartedThread& thread : started) thread.join();
    const std::set<std::thread::id> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), std::size_t{kAtOnce});
    EXPECT_EQ(threads.count(), std::size_t{kAtOnce});
    if (round == 0)
      first_ids = distinct;
    else
      EXPECT_EQ(distinct, first_ids) << "a joined thread was not taken again";
  }
}

// Prints what is typed at a prompt, then ends at the closing prompt.
void echo_then_end(Services& s) {
  const uint32_t mark = s.temporaries_mark();
  RtString* line = s.new_string(0, false);
  s.print_string(s.literal_cstring("? "), false);
  s.line_input(line, true);
  s.statement_end(mark, 10);
  s.end_program();
}

// Each program leaves its threads parked and its end recorded; the next one on
// the same threads must see none of it.
TEST(KeptThreads, ProgramsOneAfterAnotherEachStartFromFreshStores) {
  KeptThreads threads;
  for (const char* typed : {"the first program's line", "second"}) {
    SCOPED_TRACE(typed);
    ScriptedMessageBoxes boxes{box::id_yes};
    RecordingEnder ender;
    {
      InProcessProgram program(echo_then_end, boxes, ender, system_files(), threads.starter());
      program.start();
      program.type_line(typed);
      program.type_when_polled(" ");
      ASSERT_TRUE(ender.wait_for_end(10s));
      EXPECT_EQ(program.row(1), std::string("? ") + typed);
      EXPECT_EQ(program.row(2), "");
      EXPECT_EQ(program.row(25), "Press any key to continue");
    }  // joins the three threads: they go back to the kept ones
    EXPECT_EQ(ender.reason(), EndReason::orderly);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(threads.count(), std::size_t{3});
  }
}

}  // namespace
}  // namespace stl2wrl::testing
