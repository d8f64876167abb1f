// The threads of the process and every way of ending it, with a small
// program on the real program, timer and display threads.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/runtime/frame/process_harness.h"
#include "tests/fresh_folder.h"

namespace stl2wrl::testing {
namespace {

// Prints a prompt and waits for a line, as the conversion does, then ends.
void prompt_then_end(Services& s) {
  const uint32_t mark = s.temporaries_mark();
  RtString* name = s.new_string(0, false);
  s.print_string(s.literal_cstring("? "), false);
  s.line_input(name, true);
  if (s.stop_flag()) s.stop_program_thread();
  s.statement_end(mark, 10);
  s.print_string(name, true);
  s.statement_end(mark, 20);
  s.end_program();
}

bool at_prompt(ProgramUnderTest& p) {
  return p.row(1) == "?";
}

TEST(ProcessEnd, ClosingTheWindowAtAPromptEndsWithoutTheClosingPrompt) {
  ProgramUnderTest p(prompt_then_end);
  p.start();
  ASSERT_TRUE(wait_until([&] { return at_prompt(p); }));
  const auto asked = std::chrono::steady_clock::now();
  p.rt.words.exit_request.fetch_or(1);
  // One or two passes: the time is recorded, and the limit only catches an
  // end that never comes.
  ASSERT_TRUE(p.wait_for_end(10s));
  const auto took = std::chrono::steady_clock::now() - asked;
  RecordProperty("close_to_end_ms", std::to_string(took / 1ms));
  EXPECT_EQ(p.ender.reason(), EndReason::orderly);
  EXPECT_EQ(p.rt.words.shutdown_handshake.load(), 3u);
  EXPECT_EQ(p.row(25), "");
}

TEST(ProcessEnd, CtrlBreakEndsThroughEndRequested) {
  ProgramUnderTest p(prompt_then_end);
  p.start();
  ASSERT_TRUE(wait_until([&] { return at_prompt(p); }));
  p.rt.keyboard.key_down(100306);  // left Ctrl
  p.rt.keyboard.key_down(100318);  // Break
  ASSERT_TRUE(p.wait_for_end());
  EXPECT_EQ(p.rt.words.end_requested.load(), 1);
  EXPECT_EQ(p.row(25), "");
}

TEST(ProcessEnd, ClosingPromptWantsAKeyTypedAfterIt) {
  ProgramUnderTest p(prompt_then_end);
  // Typed before the threads start, so that the stray keys are surely
  // waiting when the closing prompt comes, however the threads are scheduled.
  p.type("name\rxyz");
  p.start();
  ASSERT_TRUE(wait_until([&] { return p.row(25) == "Press any key to continue"; }));
  EXPECT_EQ(p.row(2), "name");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(p.ender.ended());   // the early keys were discarded
  p.rt.keyboard.key_down(0x4800);  // an arrow key counts too
  ASSERT_TRUE(p.wait_for_end(1000ms));
  EXPECT_EQ(p.ender.reason(), EndReason::orderly);
}

TEST(ProcessEnd, ClosingTheWindowAtTheClosingPromptNeedsNoKey) {
  ProgramUnderTest p(prompt_then_end);
  p.start();
  p.type("\r");
  ASSERT_TRUE(wait_until([&] { return p.row(25) == "Press any key to continue"; }));
  const auto asked = std::chrono::steady_clock::now();
  p.rt.words.exit_request.fetch_or(1);
  // The 100 ms poll: the time is recorded, and the limit only catches an
  // end that never comes.
  ASSERT_TRUE(p.wait_for_end(10s));
  const auto took = std::chrono::steady_clock::now() - asked;
  RecordProperty("close_to_end_ms", std::to_string(took / 1ms));
}

// A program that keeps running statements, counting them.
struct Counting {
  std::atomic<int> statements{0};
  void operator()(Services& s) {
    const uint32_t mark = s.temporaries_mark();
    for (;;) {
      statements.fetch_add(1);
      std::this_thread::sleep_for(1ms);
      s.statement_end(mark, 1);
    }
  }
};

TEST(ProcessEnd, PauseHoldsTheProgramUntilTheNextKeyWhichIsNotTyped) {
  auto counting = std::make_shared<Counting>();
  ProgramUnderTest p([counting](Services& s) { (*counting)(s); });
  p.start();
  ASSERT_TRUE(wait_until([&] { return counting->statements.load() > 5; }));
  p.rt.keyboard.key_down(100019);  // Pause
  std::this_thread::sleep_for(50ms);
  const int held_at = counting->statements.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(counting->statements.load(), held_at + 1);
  p.rt.keyboard.key_down('a');
  ASSERT_TRUE(wait_until([&] { return counting->statements.load() > held_at + 5; }));
  EXPECT_TRUE(KeyBuffer(p.rt.low_memory).empty());
}

TEST(ProcessEnd, ClosingMidRunStopsAtAStatementEndAndClosesFiles) {
  auto counting = std::make_shared<Counting>();
  const std::string dir = testing::fresh_folder("stl2wrl-process-").string();
  const std::string name = dir + "/open.txt";
  ProgramUnderTest p([counting, name](Services& s) {
    const uint32_t mark = s.temporaries_mark();
    s.file_open(s.literal_cstring(name.c_str()), 4, 0, 0, 3, 0, false);
    s.statement_end(mark, 1);
    (*counting)(s);
  });
  p.start();
  ASSERT_TRUE(wait_until([&] { return counting->statements.load() > 5; }));
  p.rt.words.exit_request.fetch_or(1);
  ASSERT_TRUE(p.wait_for_end());
  EXPECT_EQ(p.rt.files.lookup_number(3), 0);  // closed by the end of the process
  std::filesystem::remove_all(dir);
}

TEST(ProcessEnd, NoInTheErrorReportEndsTheProcessWithFilesLeftAlone) {
  ProgramUnderTest p([](Services& s) {
    const uint32_t mark = s.temporaries_mark();
    s.raise_error(52);
    s.statement_end(mark, 78);
    for (;;) s.statement_end(mark, 79);
  });
  p.boxes.answer_next(box::id_no);
  p.start();
  ASSERT_TRUE(p.wait_for_end());
  EXPECT_EQ(p.rt.words.end_requested.load(), 1);
  ASSERT_EQ(p.boxes.shown().size(), 1u);
  EXPECT_EQ(p.boxes.shown()[0].text, "Line:78\nBad file name or number\nContinue?");
}

// Alt+Enter types nothing and its request for a complete redraw reaches the
// display thread (what the renderer then does is tested with the renderer).
TEST(ProcessDisplay, AltEnterRequestIsTakenByTheDisplayThread) {
  ProgramUnderTest p(prompt_then_end);
  p.start();
  ASSERT_TRUE(wait_until([&] { return at_prompt(p); }));
  p.rt.keyboard.key_down(100308);  // left Alt
  p.rt.keyboard.key_down(13);
  EXPECT_EQ(p.rt.presentation.fullscreen_request.load(), 1);
  EXPECT_TRUE(wait_until([&] { return p.rt.presentation.redraw_completely.load() == 0; }));
  EXPECT_TRUE(KeyBuffer(p.rt.low_memory).empty());
}

TEST(ProcessStart, CommandLineTextJoinsTheArgumentsAfterTheProgramName) {
  const char* none[] = {"stl2wrl"};
  const char* some[] = {"stl2wrl", "a", "", "b c"};
  EXPECT_EQ(command_line_text(1, none), "");
  EXPECT_EQ(command_line_text(0, none), "");
  EXPECT_EQ(command_line_text(4, some), "a  b c");
}

TEST(ProcessClock, TicksSinceMidnightAreKeptInLowMemory) {
  ProgramUnderTest p([](Services& s) { s.end_program(); });
  p.start();
  ASSERT_TRUE(wait_until([&] { return p.rt.words.display_pass_count.load() > 0; }));
  uint8_t* ticks = p.rt.low_memory.data() + LowMemoryImage::kTimerTicksOffset;
  uint32_t stored = 0;
  for (int i = 0; i < 3; ++i)
    stored |= uint32_t{std::atomic_ref<uint8_t>(ticks[i]).load()} << 8 * i;
  const double expected = p.process.start_of_day_ms() * 0.0182;
  EXPECT_NEAR(static_cast<double>(stored), expected, 20.0);
}

}  // namespace
}  // namespace stl2wrl::testing
