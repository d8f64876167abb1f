// How the frame's waits pass: the window program's steady rhythm, the
// headless program's waits that end when what they wait for has happened,
// and the typist that answers the closing prompt only once it is asked.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "tests/runtime/frame/process_harness.h"

namespace stl2wrl::testing {
namespace {

// A wait far longer than any test: if a wake were lost, the hang bound below
// would catch it.
constexpr int32_t kForever = 60'000;

TEST(SteadyPacing, SitsEachWaitOutEvenWhenItsConditionHoldsAndItIsWoken) {
  Pacing& pacing = steady_pacing();
  const auto started = std::chrono::steady_clock::now();
  std::thread waker([&] { pacing.wake(); });
  pacing.wait(30, [] { return true; });
  waker.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

class WakeablePacingTest : public ::testing::Test {
 protected:
  // Starts a wait of kForever on `over_` that counts its checks.
  std::future<void> start_waiting() {
    return std::async(std::launch::async, [this] {
      pacing_.wait(kForever, [this] {
        checks_.fetch_add(1);
        return over_.load();
      });
    });
  }

  WakeablePacing pacing_;
  std::atomic<bool> over_{false};
  std::atomic<int> checks_{0};
};

TEST_F(WakeablePacingTest, AWaitWhoseConditionAlreadyHoldsDoesNotWait) {
  over_.store(true);
  auto waiting = start_waiting();
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

// The parked program thread's handshake bit is set by code that wakes nobody.
TEST_F(WakeablePacingTest, AConditionSetWithoutAWakeIsStillSeen) {
  auto waiting = start_waiting();
  ASSERT_TRUE(wait_until([&] { return checks_.load() >= 1; }));
  over_.store(true);
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

TEST_F(WakeablePacingTest, AWakeEndsTheWaitOnlyOnceItsConditionHolds) {
  auto waiting = start_waiting();
  ASSERT_TRUE(wait_until([&] { return checks_.load() >= 1; }));
  pacing_.wake();  // the condition does not hold yet: checked, and waiting on
  ASSERT_TRUE(wait_until([&] { return checks_.load() >= 2; }));
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  over_.store(true);
  pacing_.wake();
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

// The harnesses wait for the end instead of looking for it every millisecond.
TEST(RecordingEnder, AWaitForTheEndEndsWhenItIsRecordedAndSaysWhenItCameNot) {
  RecordingEnder ender;
  EXPECT_FALSE(ender.wait_for_end(20ms));
  std::thread ending([&] {
    std::this_thread::sleep_for(20ms);
    try {
      ender.end_process_now(EndReason::signal);
    } catch (const ProcessEnded&) {
    }
  });
  EXPECT_TRUE(ender.wait_for_end(10s));
  ending.join();
  EXPECT_EQ(ender.reason(), EndReason::signal);
  EXPECT_TRUE(ender.wait_for_end(0ms));  // already over: no wait at all
}

// Prints a prompt and reads a line, then ends at the closing prompt.
void prompt_then_end(Services& s) {
  const uint32_t mark = s.temporaries_mark();
  RtString* name = s.new_string(0, false);
  s.print_string(s.literal_cstring("? "), false);
  s.line_input(name, true);
  s.statement_end(mark, 10);
  s.end_program();
}

// The closing prompt throws away keys typed before it: a key offered only
// when the program polls with none waiting is the one that ends it.
TEST(InProcessTypist, AKeyTypedWhenPolledAnswersTheClosingPrompt) {
  ScriptedMessageBoxes boxes{box::id_yes};
  RecordingEnder ender;
  InProcessProgram program(prompt_then_end, boxes, ender);
  program.start();
  program.type_line("a name longer than the key buffer holds");
  program.type("stray");  // discarded by the closing prompt
  program.type_when_polled(" ");
  ASSERT_TRUE(wait_until([&] { return ender.ended(); }, 10s));
  EXPECT_EQ(ender.reason(), EndReason::orderly);
  EXPECT_EQ(program.row(1), "? a name longer than the key buffer holds");
  EXPECT_EQ(program.row(25), "Press any key to continue");
}

// Runs statements and takes no keys until it is stopped.
void busy_until_stopped(Services& s) {
  for (;;) s.plain_statement_end(1);
}

// The typist refills a full buffer only once the program has taken every key;
// a program that is stopping takes none, and the typist must not wait for it.
TEST(InProcessTypist, AFullBufferIsNotWaitedOnOnceTheProgramStops) {
  ScriptedMessageBoxes boxes{box::id_yes};
  RecordingEnder ender;
  InProcessProgram program(busy_until_stopped, boxes, ender);
  program.start();
  constexpr std::size_t kMoreThanTheBufferHolds = 40;
  auto typing = std::async(std::launch::async,
                           [&] { program.type(std::string(kMoreThanTheBufferHolds, 'k')); });
  ASSERT_TRUE(wait_until([&] { return KeyBuffer(program.runtime().low_memory).full(); }));
  program.runtime().words.exit_request.fetch_or(1);  // the close button
  if (typing.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "the typist still waits on a stopped program\n");
    std::abort();  // the future would wait for it for ever
  }
  EXPECT_TRUE(ender.wait_for_end(10s));
  EXPECT_EQ(ender.reason(), EndReason::orderly);
}

}  // namespace
}  // namespace stl2wrl::testing
