// The headless host shows a long conversion's progress only where a person
// watches: on a terminal, never in a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The headless host, with its output into a FIFO the test does not read for
// a while: the conversion is held up, however fast the machine, and a person
// at a terminal would see its progress.
class HostProgressTest : public ::testing::Test {
 protected:
  static constexpr int kFacets = 20'000;  // more output than a pipe and the file buffer hold
  static constexpr auto kHeldUp = 1500ms;
  static constexpr unsigned short kRows = 24;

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

  // Converts in.stl into a FIFO, standard error on a terminal (`columns`
  // wide when given) or a pipe.
  Run convert_held_up(bool on_terminal, unsigned short columns = 0) {
    const std::string fifo = path("out.fifo");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int output = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int error_end = -1;
    pid_t pid;
    if (on_terminal) {
      struct winsize size {};
      size.ws_row = kRows;
      size.ws_col = columns;
      pid = forkpty(&error_end, nullptr, nullptr, columns != 0 ? &size : nullptr);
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

// A line as wide as the terminal or wider wraps, and each redraw leaves a
// row behind: every piece between returns stays short of the last column.
TEST_F(HostProgressTest, ALineOnANarrowTerminalStaysOnOneRow) {
  constexpr unsigned short kColumns = 20;
  const Run run = convert_held_up(true, kColumns);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  const std::string& shown = run.standard_error;
  EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
  std::size_t from = 0;
  for (std::size_t end; (end = shown.find_first_of("\r\n", from)) != std::string::npos;
       from = end + 1) {
    EXPECT_LT(end - from, kColumns) << shown.substr(from, end - from);
  }
  EXPECT_LT(shown.size() - from, kColumns);
}

}  // namespace
}  // namespace stl2wrl::testing
