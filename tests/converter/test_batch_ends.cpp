// The headless host's output when the run does not finish: a stop signal
// leaves a whole-line prefix of the complete output and exits 128 + the
// signal; a disk that fills is reported with its number and exits 1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFacets = 300'000;  // a run of a second or more, long enough to stop


class BatchEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-ends-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the host in the test folder, its output streams to files there;
  // with a file-size limit when one is given.
  pid_t start(const std::string& input, const std::string& output, rlim_t size_limit = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      const struct rlimit limit = {size_limit, size_limit};
      if (size_limit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execl(STL2WRL_BATCH, STL2WRL_BATCH, input.c_str(), output.c_str(), nullptr);
      ::_exit(121);
    }
    return pid;
  }
  // The exit status, or -1 when a signal ended the host instead.
  static int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string file(const std::string& name) const { return read_file(path(name)); }

  fs::path dir_;
};

TEST_F(BatchEnds, AStopSignalLeavesAWholeLinePrefixOfTheFullOutput) {
  write_file(path("in.stl"), distinct_facets_mesh(kFacets));
  ASSERT_EQ(finish(start("in.stl", "full.wrl")), 0);
  const std::string full = file("full.wrl");

  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    fs::remove(path("cut.wrl"));
    const pid_t pid = start("in.stl", "cut.wrl");
    // The first timed flush shows the run has begun writing; the limit only
    // catches a host that never does.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!(fs::exists(path("cut.wrl")) && fs::file_size(path("cut.wrl")) > 0) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, signal_number);
    EXPECT_EQ(finish(pid), 128 + signal_number);
    const std::string cut = file("cut.wrl");
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), full.size()) << "the run ended before the signal";
    EXPECT_EQ(cut, full.substr(0, cut.size()));
    EXPECT_TRUE(cut.ends_with("\r\n"));
  }
}

// A device that is always full, and a file that meets the size limit part
// way: the failed write is reported, never taken for success.
TEST_F(BatchEnds, AFullDiskIsReportedWithItsNumber) {
  write_file(path("in.stl"), distinct_facets_mesh(kFacets));
  struct Case {
    const char* output;
    rlim_t limit;
  };
  constexpr rlim_t kLimit = 200'000;  // several buffers into the output
  for (const Case& c : {Case{"/dev/full", 0}, Case{"limited.wrl", kLimit}}) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(finish(start("in.stl", c.output, c.limit)), 1);
    const std::string err = file(".stderr");
    EXPECT_NE(err.find("Unhandled Error #75: Line:"), std::string::npos) << err;
    EXPECT_NE(err.find("Path/File access error"), std::string::npos) << err;
  }
  EXPECT_EQ(fs::file_size(path("limited.wrl")), kLimit);
}

}  // namespace
}  // namespace stl2wrl::testing
