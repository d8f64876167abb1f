/*
 * Follows a runtime error from raise_error, which leaves a number and an event flag in the shared
 * words, to statement_check, which reports it in a box and then clears it, ends the process or
 * parks the program thread. The tests set and read those shared words directly, script the answers
 * to the boxes, and stand in for the end of the process with an exception, or let a child process
 * really exit. Where a thread is parked, they wait for its bit in the shutdown handshake before
 * they release it and join. The file flush and the host's wait are callbacks set on the protocol,
 * and the tests record when each is called.
 */
#include "runtime/frame/error_protocol.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace stl2wrl {
namespace {

using namespace std::chrono_literals;

// Ends "the process" by throwing, so a test can see which end was taken.
struct Ended {
  EndReason reason;
};
class ThrowingEnder final : public ProcessEnder {
 public:
  // Throwing keeps the promise of [[noreturn]], since control never comes back to the protocol,
  // and unwinds to the test with the reason.
  [[noreturn]] void end_process_now(EndReason reason) override { throw Ended{reason}; }
};

// Really ends the process, as the headless host does: fatal ends exit 3.
class StatusEnder final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override {
    // Every reason but an orderly end gives 3, a critical error included.
    exit_now(reason == EndReason::orderly ? 0 : 3);
  }
};

// The protocol is built from references to the words, the boxes and the ender, so it is declared
// after them and destroyed before them.
class ErrorProtocolTest : public ::testing::Test {
 protected:
  SharedWords words;
  ScriptedMessageBoxes boxes;
  ThrowingEnder ender;
  ErrorProtocol protocol{words, boxes, ender};

  uint32_t pending() const { return words.errors.pending_error.load(); }
};

// The second raise finds 52 pending and leaves it there. The event flag is set along with the
// number.
TEST_F(ErrorProtocolTest, FirstErrorOfAStatementIsKept) {
  protocol.raise_error(52);
  protocol.raise_error(53);
  EXPECT_EQ(pending(), 52u);
  EXPECT_EQ(words.event_flag.load(), 1u);
  EXPECT_TRUE(protocol.error_pending());
}

TEST_F(ErrorProtocolTest, ZeroAndNegativeNumbersBecomeIllegalFunctionCall) {
  for (int32_t number : {0, -1, -2147483647 - 1}) {
    // Cleared on each pass because a pending number is kept: the 5 from the first pass would
    // otherwise stay and hide what the later raises do.
    words.errors.pending_error.store(0);
    protocol.raise_error(number);
    EXPECT_EQ(pending(), 5u) << number;
  }
}

TEST(ErrorReport, TextsAndTitles) {
  struct Case {
    uint32_t number, line;
    const char* text;
    const char* title;
  };
  const Case cases[] = {
      {52, 78, "Line:78\nBad file name or number\nContinue?", "Unhandled Error #52"},
      {53, 70, "Line:70\nFile not found\nContinue?", "Unhandled Error #53"},
      {9, 115, "Line:115\nSubscript out of range\nContinue?", "Unhandled Error #9"},
      {999, 1, "Line:1\nUnprintable error\nContinue?", "Unhandled Error #999"},
      {11, 2, "Line:2\nUnprintable error\nContinue?", "Unhandled Error #11"},
      {300, 5, "Line:5\nMemory region out of range", "Critical Error #300"},
      {313, 4294967295u, "Line:4294967295\nSource and destination memory have been freed",
       "Critical Error #313"},
      {314, 6, "Line:6\nUnprintable error\nContinue?", "Unhandled Error #314"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_text(c.number, c.line), c.text);
    EXPECT_EQ(report_title(c.number), c.title);
  }
}

TEST(ErrorReport, FatalTable) {
  struct Case {
    int32_t number;
    const char* message;
    const char* title;
  };
  // The out-of-memory titles count within their group: 257 gives #1, and from 502 on the title
  // number is the error less 500, so 518 gives #18. The other fatal errors have no number in their
  // title.
  const Case cases[] = {
      {257, "Out of memory", "Critical Error #1"},
      {502, "Out of memory", "Critical Error #2"},
      {504, "Out of memory", "Critical Error #4"},
      {518, "Out of memory", "Critical Error #18"},
      {11, "Division by zero", "Critical Error"},
      {256, "Out of stack space", "Critical Error"},
      {259, "Cannot find dynamic library file", "Critical Error"},
      {260, "Sub/Function does not exist in dynamic library", "Critical Error"},
      {261, "Sub/Function does not exist in dynamic library", "Critical Error"},
      {262, "Function unavailable in FLOKE", "Critical Error"},
      {263, "Paths/Filename illegal in FLOKE", "Critical Error"},
      {270, "_GL command called outside of SUB _GL's scope", "Critical Error"},
      {271, "END/SYSTEM called within SUB _GL's scope", "Critical Error"},
  };
  for (const Case& c : cases) {
    auto fatal = fatal_error(c.number);
    // Asserted, not just expected, because the lines below look inside the optional.
    ASSERT_TRUE(fatal) << c.number;
    EXPECT_EQ(fatal->message, c.message);
    EXPECT_EQ(fatal->title, c.title);
  }
  // Includes the near neighbours of the fatal numbers, such as 258, 264, 501 and 519. 300 is not
  // in this table either: it ends the process by way of the statement check.
  for (int32_t number : {0, 5, 52, 258, 264, 300, 501, 519})
    EXPECT_FALSE(fatal_error(number)) << number;
}

// A fatal number does not wait for the statement's end. raise_error itself shows the box and ends
// the process, and the 52 already pending does not hold it back as it would an ordinary second
// error.
TEST_F(ErrorProtocolTest, FatalNumberShowsItsBoxAndEndsEvenWithAnErrorPending) {
  protocol.raise_error(52);
  try {
    protocol.raise_error(510);
    FAIL() << "a fatal error returned";
  } catch (const Ended& end) {
    EXPECT_EQ(end.reason, EndReason::fatal_error);
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Out of memory");
  EXPECT_EQ(boxes.shown()[0].title, "Critical Error #10");
  EXPECT_EQ(boxes.shown()[0].flags, 0x1000u);
}

TEST_F(ErrorProtocolTest, YesContinuesWithTheErrorCleared) {
  // Queued before the check, because the box is shown and answered inside statement_check.
  boxes.answer_next(box::id_yes);
  protocol.raise_error(52);
  protocol.statement_check(78);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(words.event_flag.load(), 0u);
  // The line is recorded for the report and stays after the error itself is cleared.
  EXPECT_EQ(words.errors.error_line.load(), 78u);
  EXPECT_EQ(words.end_requested.load(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Line:78\nBad file name or number\nContinue?");
  EXPECT_EQ(boxes.shown()[0].title, "Unhandled Error #52");
  EXPECT_EQ(boxes.shown()[0].flags, 0x1004u);
}

TEST_F(ErrorProtocolTest, AnyAnswerButNoOrOkCountsAsYes) {
  boxes.answer_next(2);  // e.g. a box closed some other way
  protocol.raise_error(62);
  protocol.statement_check(78);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(words.end_requested.load(), 0);
}

// The event flag alone is no error: with no number pending the check takes the flag down and
// carries on without a box.
TEST_F(ErrorProtocolTest, CheckWithoutErrorShowsNothing) {
  words.event_flag.store(1);
  protocol.statement_check(10);
  EXPECT_EQ(words.event_flag.load(), 0u);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ErrorProtocolTest, CriticalNumberOffersNoWayToContinue) {
  // Stored directly, so that the check meets a critical number without raise_error having had a
  // part in it.
  words.errors.pending_error.store(305);
  try {
    protocol.statement_check(12);
    FAIL() << "a critical error returned";
  } catch (const Ended& end) {
    EXPECT_EQ(end.reason, EndReason::critical_error);
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Line:12\nSource memory has been freed");
  EXPECT_EQ(boxes.shown()[0].title, "Critical Error #305");
  // The flags differ with the kind of box: 0 here, 0x1004 for a report that asks whether to
  // continue, 0x1000 for a fatal error.
  EXPECT_EQ(boxes.shown()[0].flags, 0u);
}

// Alerts need no pending error and appear at once, in the order of the calls; a number is shown as
// its decimal text, sign included.
TEST_F(ErrorProtocolTest, AlertsUseTheAlertTitle) {
  protocol.alert_number(-42);
  protocol.alert_text("gluBuild2DMipmaps failed");
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "-42");
  EXPECT_EQ(boxes.shown()[0].title, "Alert");
  EXPECT_EQ(boxes.shown()[1].text, "gluBuild2DMipmaps failed");
  EXPECT_EQ(boxes.shown()[1].flags, 0u);
}

// Runs `body` on a thread that plays the program thread; reports how it ended.
class ProgramThread {
 public:
  // Starts the thread at once. Only ProgramThreadStopped is caught, so another exception leaving
  // `body`, such as Ended, would terminate the test program.
  template <typename F>
  explicit ProgramThread(F body)
      : thread_([this, body] {
          try {
            body();
            returned_ = true;
          } catch (const ProgramThreadStopped&) {
            stopped_ = true;
          }
        }) {}
  // Joins when a failed assertion leaves the test early, since destroying a std::thread that is
  // still joinable terminates the program.
  ~ProgramThread() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  bool returned() const { return returned_; }
  bool stopped() const { return stopped_; }

 private:
  // Declared before the thread, so both flags are initialised before the thread can write to them.
  std::atomic<bool> returned_{false}, stopped_{false};
  std::thread thread_;
};

// Polls up to 500 times with 2 ms between, so for at least a second, and looks once more before
// giving up.
template <typename P>
bool wait_for(P predicate) {
  for (int i = 0; i < 500; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return predicate();
}

// The answer No asks for the end, and the check then neither returns nor throws until the thread
// is released. Once released it leaves by ProgramThreadStopped, so nothing after the check in the
// program would run.
TEST_F(ErrorProtocolTest, NoRequestsTheEndAndParksTheThread) {
  boxes.answer_next(box::id_no);
  ProgramThread program([&] {
    protocol.raise_error(52);
    protocol.statement_check(78);
  });
  // Bit 0 of the handshake is how the parked thread reports itself. Waiting for it makes sure the
  // box has been answered before the words are looked at.
  ASSERT_TRUE(wait_for([&] { return words.shutdown_handshake.load() & 1; }));
  EXPECT_EQ(words.end_requested.load(), 1);
  // Gives a thread that wrongly went on the time to return, so that the next check would see it.
  std::this_thread::sleep_for(40ms);
  EXPECT_FALSE(program.returned());  // parked, not continuing
  words.stop_flag.store(1);
  words.release_parked.store(true);
  program.join();
  EXPECT_TRUE(program.stopped());
  EXPECT_EQ(pending(), 52u);  // still pending: the end's close-all then does nothing
}

// The stop flag is already up when the check runs, so it goes before the pending 52: the thread
// parks and no box is shown.
TEST_F(ErrorProtocolTest, StopFlagParksAtTheNextCheckWithoutReporting) {
  ProgramThread program([&] {
    words.stop_flag.store(1);
    words.event_flag.store(1);
    protocol.raise_error(52);
    protocol.statement_check(5);
  });
  ASSERT_TRUE(wait_for([&] { return words.shutdown_handshake.load() & 1; }));
  words.release_parked.store(true);
  program.join();
  EXPECT_TRUE(program.stopped());
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ErrorProtocolTest, PauseHoldsTheCheckUntilCleared) {
  words.suspend_flag.store(1);
  words.event_flag.store(1);
  // Declared before the thread that writes to it, so it is still there when the thread is joined
  // on an early exit.
  std::atomic<bool> done{false};
  ProgramThread program([&] {
    protocol.statement_check(7);
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  words.suspend_flag.store(0);
  program.join();
  EXPECT_TRUE(program.returned());
}

// The pause is never lifted here, so the paused check must look at the stop flag as well, or it
// would wait for ever.
TEST_F(ErrorProtocolTest, StopDuringPauseParks) {
  words.suspend_flag.store(1);
  ProgramThread program([&] { protocol.statement_check(7); });
  std::this_thread::sleep_for(30ms);
  words.stop_flag.store(1);
  ASSERT_TRUE(wait_for([&] { return words.shutdown_handshake.load() & 1; }));
  words.release_parked.store(true);
  program.join();
  EXPECT_TRUE(program.stopped());
}


// A host that can wake the program thread gets its waits: the pause, the wait
// for the end and the park each go through the host's wait, in the steps the
// window program sleeps, and each asks whether it is over.
TEST_F(ErrorProtocolTest, APausedAndStoppedThreadWaitsThroughTheHostsWait) {
  // Guards `steps`, which the program thread extends while the test thread searches it.
  std::mutex mutex;
  std::vector<std::pair<int32_t, bool>> steps;  // the step, and whether it was over
  protocol.set_wait([&](int32_t milliseconds, const std::function<bool()>& over) {
    // Asked before the lock is taken, so the protocol's own code does not run while the mutex is
    // held.
    const bool was_over = over();
    {
      std::lock_guard lock(mutex);
      steps.emplace_back(milliseconds, was_over);
    }
    // Sleeps 1 ms whatever step was asked for, which keeps the test quick without turning the
    // protocol's loop into a busy one.
    std::this_thread::sleep_for(1ms);
  });
  // Searches all that was recorded, so a wait that has already passed still counts.
  const auto seen = [&](int32_t step, bool over) {
    std::lock_guard lock(mutex);
    return std::find(steps.begin(), steps.end(), std::pair{step, over}) != steps.end();
  };
  words.suspend_flag.store(1);
  ProgramThread program([&] { protocol.statement_check(7); });
  // The pause asks in steps of 10 ms and the park below in steps of 16, so the step tells which
  // wait was running. `false` means the wait was not yet over when asked.
  ASSERT_TRUE(wait_for([&] { return seen(10, false); }));  // the pause
  words.stop_flag.store(1);
  ASSERT_TRUE(wait_for([&] { return words.shutdown_handshake.load() & 1; }));
  ASSERT_TRUE(wait_for([&] { return seen(16, false); }));  // parked
  words.release_parked.store(true);
  program.join();
  EXPECT_TRUE(program.stopped());
}
// The real end: a child process shows the box, then exits with the status
// the host gave that end.
// The files' flush as the protocol runs it: a failure it finds is raised at
// the check that ran it, or, behind an error already being reported, at the
// next check; and only the program thread ever runs it.
class FlushingProtocolTest : public ErrorProtocolTest {
 protected:
  // Counts each flush and hands a prepared failure out once: std::exchange leaves nothing behind,
  // so the next flush succeeds unless the test sets another.
  FlushingProtocolTest() {
    protocol.set_file_flush([this] {
      ++flushes;
      return std::exchange(failure, std::nullopt);
    });
  }
  std::string shown_text(std::size_t index) const { return boxes.shown().at(index).text; }

  int flushes = 0;
  std::optional<ErrorNumber> failure;
};

TEST_F(FlushingProtocolTest, ARequestedFlushThatFailsIsReportedAtItsLine) {
  protocol.statement_check(10);
  EXPECT_EQ(flushes, 0);  // a check nobody asked to flush leaves the files alone

  boxes.answer_next(box::id_yes);
  failure = kPathFileAccessError;
  words.flush_request.store(1);
  protocol.statement_check(117);
  EXPECT_EQ(words.flush_request.load(), 0u);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(shown_text(0), "Line:117\nPath/File access error\nContinue?");
  EXPECT_EQ(pending(), 0u);
}

// With 52 pending, the check at 78 flushes before its box and finds a second failure. That one
// must neither replace 52 in the box nor be lost when Yes clears it, so it is raised afterwards
// with the event flag set, and the check at 79 reports it.
TEST_F(FlushingProtocolTest, AFailureFoundBeforeAReportIsRaisedAtTheNextCheck) {
  boxes.answer_next(box::id_yes);
  boxes.answer_next(box::id_yes);
  protocol.raise_error(52);
  failure = kPermissionDenied;  // the flush before the box finds it
  protocol.statement_check(78);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(words.event_flag.load(), 1u);  // so the next statement end checks
  protocol.statement_check(79);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(shown_text(0), "Line:78\nBad file name or number\nContinue?");
  EXPECT_EQ(shown_text(1), "Line:79\nPermission denied\nContinue?");
}

// The test thread is named as the program thread. The key wait and its own alert each flush,
// giving 1 and then 2; the alert from the other thread still shows its box but leaves the count at
// 2.
TEST_F(FlushingProtocolTest, WaitsAndBoxesFlushOnlyOnTheProgramThread) {
  protocol.set_program_thread(std::this_thread::get_id());
  protocol.before_key_wait();
  EXPECT_EQ(flushes, 1);
  protocol.alert_text("from the program");
  EXPECT_EQ(flushes, 2);
  // Joined within the statement, so the counter and the boxes are read only after that thread has
  // finished.
  std::thread([&] { protocol.alert_text("from the display thread"); }).join();
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(boxes.shown().size(), 2u);
}

// EXPECT_EXIT runs the block in a child process, so the objects are built inside it. The boxes
// write to std::cerr because that is the output the pattern is matched against.
TEST(ErrorProtocolDeathTest, FatalErrorEndsTheProcessAfterItsBox) {
  EXPECT_EXIT(
      {
        SharedWords words;
        HeadlessMessageBoxes boxes(std::cerr, false);
        StatusEnder ender;
        ErrorProtocol protocol(words, boxes, ender);
        protocol.raise_error(504);
      },
      ::testing::ExitedWithCode(3), "Critical Error #4: Out of memory");
}

// The same kind of end with ImmediateExit gives status 0, so only the box's text tells it from an
// orderly one. The headless box writes the report's line break as " / ".
TEST(ErrorProtocolDeathTest, WindowProgramEndsFatalErrorsWithStatusZero) {
  EXPECT_EXIT(
      {
        SharedWords words;
        HeadlessMessageBoxes boxes(std::cerr, false);
        ImmediateExit ender;
        ErrorProtocol protocol(words, boxes, ender);
        words.errors.pending_error.store(300);
        protocol.statement_check(9);
      },
      ::testing::ExitedWithCode(0), "Critical Error #300: Line:9 / Memory region out of range");
}

// The signal is raised by hand, so this shows that the installed handler leads to the fatal box
// and the exit, whether or not the processor faults on a division.
TEST(ErrorProtocolDeathTest, ArithmeticFaultIsDivisionByZero) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer rejects the message box shown from inside the signal handler";
#endif
#if defined(_WIN32)
  GTEST_SKIP() << "a raised SIGFPE is the C runtime's own on Windows; the division below is not";
#endif
  EXPECT_EXIT(
      {
        SharedWords words;
        HeadlessMessageBoxes boxes(std::cerr, false);
        ImmediateExit ender;
        ErrorProtocol protocol(words, boxes, ender);
        install_arithmetic_fault_handler(protocol);
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(0), "Critical Error: Division by zero");
}

// A real integer division, as the processor faults on it, on the thread
// that divides; the undefined-behaviour sanitizer would stop it first.
__attribute__((no_sanitize("undefined"))) int divide(int dividend, int divisor) {
  return dividend / divisor;
}
int (*volatile g_divide)(int, int) = divide;  // out of the optimiser's sight

// Divides 7 by 0, and the smallest int by -1, whose quotient 2147483648 is one more than an int
// can hold. Both must end in the same box and status.
TEST(ErrorProtocolDeathTest, IntegerDivisionByZeroIsDivisionByZero) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer rejects the message box shown from inside the signal handler";
#endif
  struct Case {
    int dividend;
    int divisor;
  };
  // By zero, and the one quotient that does not fit (a fault of its own on x86).
  for (const Case c : {Case{7, 0}, Case{std::numeric_limits<int>::min(), -1}}) {
    EXPECT_EXIT(
        {
          SharedWords words;
          HeadlessMessageBoxes boxes(std::cerr, false);
          ImmediateExit ender;
          ErrorProtocol protocol(words, boxes, ender);
          install_arithmetic_fault_handler(protocol);
          std::cout << g_divide(c.dividend, c.divisor);
        },
        ::testing::ExitedWithCode(0), "Critical Error: Division by zero")
        << c.dividend << " / " << c.divisor;
  }
}

// Each box becomes one line, the title first and the line breaks turned into " / ". The answer to
// a question is fixed at construction, while a box with flags 0 answers OK even when Yes is
// configured.
TEST(HeadlessBoxes, OneLinePerBoxAndTheConfiguredAnswer) {
  std::ostringstream out;
  HeadlessMessageBoxes no(out, false);
  EXPECT_EQ(no.show("Line:70\nFile not found\nContinue?", "Unhandled Error #53", 0x1004),
            box::id_no);
  EXPECT_EQ(out.str(), "Unhandled Error #53: Line:70 / File not found / Continue?\n");
  HeadlessMessageBoxes yes(out, true);
  // Both objects write to the same stream, which already holds a line, so this shows that each
  // keeps its own record of having shown a box.
  EXPECT_FALSE(yes.any_shown());
  EXPECT_EQ(yes.show("x", "t", 0x1004), box::id_yes);
  EXPECT_EQ(yes.show("x", "Alert", 0), box::id_ok);
  EXPECT_TRUE(yes.any_shown());
}

}  // namespace
}  // namespace stl2wrl
