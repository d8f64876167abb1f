// The progress line: its text, and its manners beside other text on a
// terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "hosts/progress_line.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for anything a busy machine can delay; only a hang reaches it.
constexpr auto kPatience = 20s;

TEST(ProgressLineText, ShareRateAndTimeLeft) {
  struct Case {
    double share, rate, left;
    const char* text;
  };
  const Case cases[] = {
      {0.42, 1234567.4, 3.4, "42%  1,234,567 facets/s  3 s left"},
      {0.999, 999, 0.2, "99%  999 facets/s  0 s left"},  // never 100% before the end
      {0, 0, 0, "0%  0 facets/s  0 s left"},
      {0.5, 1000, 125, "50%  1,000 facets/s  2 min 5 s left"},
      {0.25, 100000, 59.6, "25%  100,000 facets/s  1 min 0 s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine::text_for(c.share, c.rate, c.left), c.text);
}

// A narrow terminal: the rate goes first, then the time left, then the
// share is cut; the line never reaches the last column.
TEST(ProgressLineText, FitsTheTerminalWidth) {
  struct Case {
    int columns;
    const char* text;
  };
  const Case cases[] = {
      {0, "42%  1,234,567 facets/s  3 s left"},  // width unknown
      {80, "42%  1,234,567 facets/s  3 s left"},
      {34, "42%  1,234,567 facets/s  3 s left"},  // 33 characters
      {33, "42%  3 s left"},
      {20, "42%  3 s left"},
      {14, "42%  3 s left"},
      {13, "42%"},
      {3, "42"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(ProgressLine::fitted_text(0.42, 1234567.4, 3.4, c.columns), c.text);
  }
}

// A line drawing into a file, which the test reads back as a terminal would
// receive it.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fresh_folder("stl2wrl-progress-") / "terminal";
    terminal_ = std::fopen(path_.string().c_str(), "w+b");  // bytes, as a terminal gets them
    ASSERT_NE(terminal_, nullptr);
    progress_.begin(400, 100);
    progress_.done = 160;
  }
  void TearDown() override {
    std::fclose(terminal_);
    fs::remove_all(path_.parent_path());
  }
  std::string received() const { return read_file(path_.string()); }
  // Waits until what the terminal received satisfies `seen`.
  bool wait_for(const std::function<bool(const std::string&)>& seen) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!seen(received())) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // True when `text` ends with a line drawn and then erased: a return, the
  // line, a return, at least as many spaces, and a return.
  static bool ends_with_erase(const std::string& text) {
    if (text.size() < 3 || text.back() != '\r') return false;
    const std::size_t erase = text.rfind('\r', text.size() - 2);
    if (erase == std::string::npos || erase == 0) return false;
    const std::size_t draw = text.rfind('\r', erase - 1);
    const std::size_t blanks = text.size() - 2 - erase;
    return draw != std::string::npos && blanks >= erase - draw - 1 &&
           text.find_first_not_of(' ', erase + 1) == text.size() - 1;
  }

  fs::path path_;
  std::FILE* terminal_ = nullptr;
  WorkProgress progress_;
};

TEST_F(ProgressLineTest, WorkThatEndsWithinHalfASecondShowsNothing) {
  ProgressLine line(progress_, terminal_);
  line.start();
  line.finish();
  EXPECT_EQ(received(), "");
}

TEST_F(ProgressLineTest, StepsAsideForAReportAndIsErasedAtTheEnd) {
  ProgressLine line(progress_, terminal_);
  line.start();
  ASSERT_TRUE(wait_for([](const std::string& t) { return t.find("\r40%  ") != std::string::npos; }));

  // A report written in pieces: the line is erased before the first, and
  // does not come back in the middle of the report's line.
  line.write("Unhandled Error #62: ");
  const std::string before_report = received();
  ASSERT_TRUE(before_report.size() > 21);
  EXPECT_TRUE(ends_with_erase(before_report.substr(0, before_report.size() - 21)));
  std::this_thread::sleep_for(600ms);  // three redraws' time
  // Moved on while the report is half written, so that no redraw between
  // the report's end and the move can show the old share.
  progress_.done = 400;
  line.write("Line:78\n");
  // The redraw may already follow the report: only what comes before it is
  // fixed, and whatever follows shows the new share.
  const std::string after_report = received();
  const std::string report_end = before_report + "Line:78\n";
  EXPECT_EQ(after_report.substr(0, report_end.size()), report_end);
  EXPECT_TRUE(after_report.size() == report_end.size() ||
              after_report.compare(report_end.size(), 5, "\r100%") == 0)
      << after_report;

  // After the whole line it comes back, below the report, and moves on.
  ASSERT_TRUE(wait_for([](const std::string& t) {
    return t.find("Line:78\n\r100%") != std::string::npos;
  }));
  line.finish();
  const std::string at_end = received();
  EXPECT_TRUE(ends_with_erase(at_end));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received(), at_end) << "drawn after the end";
}

}  // namespace
}  // namespace stl2wrl::testing
