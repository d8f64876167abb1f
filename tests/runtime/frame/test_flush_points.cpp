// The files on disk are complete whenever anyone could look: while a report
// waits for its answer, after the window is closed mid-run or a stop signal
// arrives, while the program waits for keys, and every moment of a long run.
// A small program writes numbered lines on the real threads; the tests read
// the file from outside, as another program would.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/files/buffered_file.h"
#include "runtime/files/open_codes.h"
#include "tests/runtime/frame/process_harness.h"
#include "tests/fresh_folder.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// A fresh folder with one output file in it, removed afterwards.
class OutputFile {
 public:
  OutputFile() {
    folder_ = testing::fresh_folder("stl2wrl-flush-");
  }
  ~OutputFile() { fs::remove_all(folder_); }
  std::string path() const { return (folder_ / "out.txt").string(); }
  std::string contents() const { return read_whole(path()); }

 private:
  fs::path folder_;
};

// The program: opens the output, writes `lines` numbered lines (one
// statement each, `pause` apart; -1: for ever), then runs `after`.
// `written` counts the lines whose statements have ended.
struct LineWriter {
  std::string path;
  int lines = -1;
  std::function<void(Services&)> after = [](Services&) {};
  std::chrono::milliseconds pause{0};
  std::atomic<int> written{0};

  void operator()(Services& s) {
    const uint32_t mark = s.temporaries_mark();
    s.file_open(s.literal_cstring(path.c_str()), kModeOutput, kAccessNotGiven, kLockNone, 1, 0,
                false);
    s.statement_end(mark, 10);
    for (int i = 0; lines < 0 || i < lines; ++i) {
      const std::string line = "line " + std::to_string(i);
      s.file_write_text(1, s.literal_cstring(line.c_str()), false, false, true);
      written.store(i + 1);
      s.statement_end(mark, 20);
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    after(s);
  }
};

// Boxes that read the output file from outside when they are shown, as a
// user with another program could while the box waits; then answer.
class PeekingBoxes final : public MessageBoxBackend {
 public:
  PeekingBoxes(std::string path, int answer) : path_(std::move(path)), answer_(answer) {}
  int show(std::string_view /*text*/, std::string_view /*title*/, uint32_t /*flags*/) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(read_whole(path_));
    return answer_;
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::string path_;
  int answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(FlushPoints, AReportShowsWithEveryLineWrittenBeforeIt) {
  struct Case {
    int answer;
    int lines_after;  // written after a Yes
  };
  for (const Case& c : {Case{box::id_yes, 3}, Case{box::id_no, 0}}) {
    SCOPED_TRACE(c.answer);
    OutputFile out;
    LineWriter writer{out.path(), 50, [](Services& s) {
                        const uint32_t mark = s.temporaries_mark();
                        s.raise_error(5);
                        s.statement_end(mark, 30);
                        for (int i = 50; i < 53; ++i) {
                          const std::string line = "line " + std::to_string(i);
                          s.file_write_text(1, s.literal_cstring(line.c_str()), false, false, true);
                          s.statement_end(mark, 40);
                        }
                        s.file_close(1, true);
                        s.statement_end(mark, 50);
                        s.end_program();
                      }};
    PeekingBoxes boxes(out.path(), c.answer);
    RecordingEnder ender;
    InProcessProgram program([&](Services& s) { writer(s); }, boxes, ender);
    program.start();
    // The closing prompt discards keys typed before it, so offer one whenever
    // the buffer is empty, as the headless host does.
    ASSERT_TRUE(wait_until(
        [&] {
          if (program.key_buffer_empty()) program.type(" ");
          return ender.ended();
        },
        10s));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0], numbered_lines(0, 50));
    EXPECT_EQ(out.contents(), numbered_lines(0, 50 + c.lines_after));
  }
}

// Both ends that come from outside the program while it runs: the file then
// holds every line whose statement ended, and nothing cut.
TEST(FlushPoints, AnEndMidRunLeavesEveryLineWritten) {
  struct Case {
    const char* label;
    void (*end)(Runtime&);
    EndReason reason;
  };
  const Case cases[] = {
      {"close button", [](Runtime& rt) { rt.words.exit_request.fetch_or(1); }, EndReason::orderly},
#if !defined(_WIN32)  // a stop is a console event on Windows, which a test cannot raise in itself
      {"SIGTERM", [](Runtime&) { std::raise(SIGTERM); }, EndReason::signal},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OutputFile out;
    LineWriter writer{out.path()};
    ProgramUnderTest p([&](Services& s) { writer(s); });
    p.start();
    ASSERT_TRUE(wait_until([&] { return writer.written.load() > 1000; }, 10s));
    c.end(p.rt);
    ASSERT_TRUE(p.wait_for_end(10s));
    EXPECT_EQ(p.ender.reason(), c.reason);
    EXPECT_EQ(out.contents(), numbered_lines(0, writer.written.load()));
  }
#if !defined(_WIN32)
  EXPECT_EQ(noted_stop_signal(), SIGTERM);
#endif
}

// The window system goes away mid-run: found by the display thread (its own
// connection, polling the lock keys) or by another thread (the window's):
// the display thread ends the process with every line whose statement ended.
TEST(FlushPoints, ALostDisplayLeavesEveryLineWritten) {
  for (const bool on_display_thread : {true, false}) {
    SCOPED_TRACE(on_display_thread ? "display thread" : "another thread");
    OutputFile out;
    LineWriter writer{out.path()};
    ScriptedMessageBoxes boxes;
    RecordingEnder ender;
    Runtime rt{HostSeams{boxes, ender}};
    std::unique_ptr<Process> process;
    const auto under_way = [&] { return writer.written.load() > 1000; };
    ProcessOptions options{false, [&]() -> std::optional<LockStates> {
                             if (on_display_thread && under_way()) process->end_for_lost_display();
                             return LockStates{};
                           }};
    process = std::make_unique<Process>(rt, [&](Services& s) { writer(s); }, options);
    process->start_threads();
    ASSERT_TRUE(wait_until(under_way, 10s));
    std::thread window_thread;
    if (!on_display_thread) {
      window_thread = std::thread([&] {
        try {
          process->end_for_lost_display();
        } catch (const ProcessEnded&) {  // let go by the test once the process has ended
        }
      });
    }
    ASSERT_TRUE(wait_until([&] { return ender.ended(); }, 10s));
    EXPECT_EQ(ender.reason(), EndReason::display_lost);
    EXPECT_EQ(out.contents(), numbered_lines(0, writer.written.load()));
    rt.words.release_parked.store(true);
    if (window_thread.joinable()) window_thread.join();
    process.reset();
  }
}

// Line input and the closing prompt wait for keys: the file is complete
// meanwhile, and a stop signal still ends the wait.
TEST(FlushPoints, WaitsForKeysShowEveryLineAndEndOnASignal) {
  OutputFile out;
  LineWriter writer{out.path(), 40, [](Services& s) {
                      const uint32_t mark = s.temporaries_mark();
                      RtString* name = s.new_string(0, false);
                      s.line_input(name, true);
                      if (s.stop_flag()) s.stop_program_thread();
                      s.statement_end(mark, 30);
                    }};
  ProgramUnderTest p([&](Services& s) { writer(s); });
  p.start();
  ASSERT_TRUE(wait_until([&] { return out.contents() == numbered_lines(0, 40); }, 10s));
  EXPECT_FALSE(p.ender.ended());
#if defined(_WIN32)
  GTEST_SKIP() << "a stop is a console event on Windows, which a test cannot raise in itself";
#else
  std::raise(SIGHUP);
  ASSERT_TRUE(p.wait_for_end(10s));
  EXPECT_EQ(p.ender.reason(), EndReason::signal);
  EXPECT_EQ(noted_stop_signal(), SIGHUP);
#endif
}

// No box, no wait, no close, and far less than a buffer: the lines still
// reach the file while the run goes on.
TEST(FlushPoints, ALongRunShowsItsOutputGrowing) {
  OutputFile out;
  // A slow run: at this pace a buffer would take minutes to fill.
  LineWriter writer{out.path(), -1, [](Services&) {}, 2ms};
  ProgramUnderTest p([&](Services& s) { writer(s); });
  p.start();
  std::string first;
  ASSERT_TRUE(wait_until([&] { return !(first = out.contents()).empty(); }, 10s));
  ASSERT_TRUE(wait_until([&] { return out.contents().size() > first.size(); }, 10s));
  const std::string later = out.contents();
  EXPECT_LT(later.size(), std::size_t(BufferedFile::kWriteBufferBytes));
  const auto complete = int(std::count(later.begin(), later.end(), '\n'));
  EXPECT_EQ(later, numbered_lines(0, complete));  // whole lines, in order
  EXPECT_FALSE(p.ender.ended());
}

}  // namespace
}  // namespace stl2wrl::testing
