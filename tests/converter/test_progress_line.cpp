// The progress line: its text, its manners beside other text on a terminal,
// and the headless host showing it only where a person watches.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "hosts/progress_line.h"
#include "tests/converter/stl_fixture.h"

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

// A line drawing into a file, which the test reads back as a terminal would
// receive it.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-progress-XXXXXX";
    path_ = fs::path(mkdtemp(pattern)) / "terminal";
    terminal_ = std::fopen(path_.c_str(), "w+");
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
  line.write("Line:78\n");
  EXPECT_EQ(received(), before_report + "Line:78\n");

  // After the whole line it comes back, below the report, and moves on.
  progress_.done = 400;
  ASSERT_TRUE(wait_for([](const std::string& t) {
    return t.find("Line:78\n\r100%") != std::string::npos;
  }));
  line.finish();
  const std::string at_end = received();
  EXPECT_TRUE(ends_with_erase(at_end));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received(), at_end) << "drawn after the end";
}

// The headless host, with its output into a FIFO the test does not read for
// a while: the conversion is held up, however fast the machine, and a person
// at a terminal would see its progress.
class HostProgressTest : public ::testing::Test {
 protected:
  static constexpr int kFacets = 20'000;  // more output than a pipe and the file buffer hold
  static constexpr auto kHeldUp = 1500ms;

  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-host-progress-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::vector<Facet> facets;
    for (int i = 0; i < kFacets; ++i)
      facets.push_back(facets_from({{float(i), 0, 0, 1, float(i) / 7, 0, 0, 1, 0.5f}})[0]);
    write_file(path("in.stl"), stl_bytes(kFacets, facets));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  struct Run {
    int status = -1;
    std::string standard_error;
    std::string output;
  };

  // Converts in.stl into a FIFO, standard error on a terminal or a pipe.
  Run convert_held_up(bool on_terminal) {
    const std::string fifo = path("out.fifo");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int output = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int error_end = -1;
    pid_t pid;
    if (on_terminal) {
      pid = forkpty(&error_end, nullptr, nullptr, nullptr);
    } else {
      int ends[2];
      EXPECT_EQ(pipe(ends), 0);
      pid = fork();
      if (pid == 0) dup2(ends[1], STDERR_FILENO);
      close(ends[1]);
      error_end = ends[0];
    }
    if (pid == 0) {
      execl(STL2WRL_BATCH, STL2WRL_BATCH, path("in.stl").c_str(), fifo.c_str(),
            static_cast<char*>(nullptr));
      _exit(121);
    }
    std::this_thread::sleep_for(kHeldUp);
    fcntl(output, F_SETFL, 0);
    Run run;
    run.output = read_all(output);
    run.standard_error = read_all(error_end);  // a terminal's end reads as an error
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    close(output);
    close(error_end);
    return run;
  }

  static std::string read_all(int fd) {
    std::string all;
    char chunk[65536];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
      all.append(chunk, std::size_t(got));
    return all;
  }

  std::string plain_output() {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(STL2WRL_BATCH, STL2WRL_BATCH, path("in.stl").c_str(), path("plain.wrl").c_str(),
            static_cast<char*>(nullptr));
      _exit(121);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    return read_file(path("plain.wrl"));
  }

  fs::path dir_;
};

TEST_F(HostProgressTest, ALongRunOnATerminalShowsItsProgressAndErasesIt) {
  const Run run = convert_held_up(true);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.output, plain_output());
  const std::string& shown = run.standard_error;
  EXPECT_NE(shown.find(" facets/s  "), std::string::npos) << shown;
  const std::size_t last = shown.rfind(" left");
  ASSERT_NE(last, std::string::npos) << shown;
  // Nothing after the last line but its erasing: a return, spaces, a return.
  const std::string tail = shown.substr(last + 5);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\r'), 2) << tail;
  EXPECT_EQ(tail.find_first_not_of(" \r"), std::string::npos) << tail;
  EXPECT_EQ(tail.back(), '\r');
}

TEST_F(HostProgressTest, ALongRunIntoAPipeShowsNothing) {
  const Run run = convert_held_up(false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.output, plain_output());
}

}  // namespace
}  // namespace stl2wrl::testing
