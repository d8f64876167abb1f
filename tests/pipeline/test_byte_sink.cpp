// The byte sink's rules, whatever the format: a stop halts it at the end of
// the line being written, with everything before handed over and the drain
// closed once; bytes held, in the buffer or in the drain, reach the file
// within kLongestHold; a write failure halts it; long texts arrive whole.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/byte_sink.h"

namespace stl2wrl::testing {
namespace {

using pipeline::ByteSink;
using pipeline::Handover;

// Keeps what it is given and how; may hold bytes back as a compressor
// does, or fail from a given take on.
class RecordingDrain final : public pipeline::SinkDrain {
 public:
  bool take(const char* bytes, std::size_t count, Handover how) override {
    if (takes_until_failure == 0) {
      failure_ = raw::kShortWrite;
      return false;
    }
    --takes_until_failure;
    bytes_.append(bytes, count);
    hows.push_back(how);
    return !holds_back || how == Handover::timed;
  }
  int32_t close() override {
    ++closes;
    return failure_;
  }
  int32_t failure() const override { return failure_; }
  FailureCause failure_cause() const override { return FailureCause::unknown; }
  const std::string& bytes() const { return bytes_; }

  bool holds_back = false;
  int takes_until_failure = -1;  // -1: never
  std::vector<Handover> hows;
  int closes = 0;

 private:
  std::string bytes_;
  int32_t failure_ = raw::kOk;
};

void line(ByteSink& sink, const std::string& text) {
  sink.text(text);
  sink.text("\n");
  sink.line_done();
}

TEST(ByteSink, AStopHaltsItAtTheEndOfTheLineBeingWritten) {
  constexpr int kSignal = 15;
  RecordingDrain drain;
  std::atomic<int> stop{0};
  ByteSink sink(drain, &stop);
  line(sink, "first");
  sink.text("sec");
  stop.store(kSignal);
  line(sink, "ond");
  EXPECT_TRUE(sink.halted());
  line(sink, "third");
  EXPECT_EQ(sink.finish(), raw::kOk);
  EXPECT_EQ(sink.stopped_by(), kSignal);
  EXPECT_EQ(drain.bytes(), "first\nsecond\n");
  EXPECT_EQ(drain.closes, 1);
}

// A drain that holds bytes back, a compressor's way, is asked for them too,
// though the buffer is empty.
TEST(ByteSink, BytesHeldForTheLongestHoldGoToTheFile) {
  for (const bool in_the_drain : {false, true}) {
    SCOPED_TRACE(in_the_drain ? "the drain holds them" : "the buffer holds them");
    RecordingDrain drain;
    drain.holds_back = in_the_drain;
    ByteSink sink(drain, nullptr);
    line(sink, "header");
    if (in_the_drain) {
      // Longer than the buffer: handed to the drain at once, the buffer left empty.
      sink.text(std::string(100 * 1024, 'x') + "\n");
      sink.line_done();
      ASSERT_EQ(drain.hows, (std::vector<Handover>{Handover::filled, Handover::filled}));
    }
    std::this_thread::sleep_for(pipeline::kLongestHold + std::chrono::milliseconds(50));
    // Whole lines and no new one, as a weld of known vertices is.
    for (int call = 0; call < 1000; ++call) sink.pace();
    ASSERT_FALSE(drain.hows.empty());
    EXPECT_EQ(drain.hows.back(), Handover::timed);
    EXPECT_TRUE(drain.bytes().ends_with(in_the_drain ? "x\n" : "header\n"));
    EXPECT_EQ(drain.closes, 0);
    EXPECT_EQ(sink.finish(), raw::kOk);
    EXPECT_EQ(drain.closes, 1);
  }
}

TEST(ByteSink, AFailedWriteHaltsItAndIsWhatFinishReturns) {
  RecordingDrain drain;
  drain.takes_until_failure = 1;
  ByteSink sink(drain, nullptr);
  const std::string long_line(100 * 1024, 'y');
  line(sink, "kept");
  line(sink, long_line);  // the buffer first, taken; then the line, refused
  EXPECT_TRUE(sink.halted());
  line(sink, "after");
  EXPECT_EQ(sink.finish(), raw::kShortWrite);
  EXPECT_EQ(sink.failure(), raw::kShortWrite);
  EXPECT_EQ(drain.bytes(), "kept\n");
  EXPECT_EQ(drain.closes, 0);
  EXPECT_EQ(sink.stopped_by(), 0);
}

// Texts around and beyond the buffer's size, and numbers put through
// room(), arrive whole and in their order.
TEST(ByteSink, EveryByteArrivesInItsOrder) {
  RecordingDrain drain;
  ByteSink sink(drain, nullptr);
  std::string expected;
  for (const std::size_t size : {std::size_t{10}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{200000}, std::size_t{3}}) {
    const std::string text(size, char('a' + size % 26));
    sink.text(text);
    char* at = sink.room(ByteSink::kLongestItem);
    at[0] = '#';
    sink.added(1);
    expected += text + "#";
  }
  EXPECT_EQ(sink.finish(), raw::kOk);
  EXPECT_EQ(drain.bytes(), expected);
  EXPECT_EQ(drain.closes, 1);
}

}  // namespace
}  // namespace stl2wrl::testing
