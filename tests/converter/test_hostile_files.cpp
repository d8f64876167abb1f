// The headless host against files that are not simply there for it: the
// input named again as the output. It must be reported at its statement with
// the input left whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A few milliseconds of work; the bound only catches a host that hangs.
constexpr auto kRunLimit = 30s;
constexpr int kNotFinished = -2;
constexpr int kStatusErrorReported = 1;  // the host's status once a report was shown

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    input_ = stl_bytes(1, one_facet());
    write_file(path("in.stl"), input_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name) const { return read_file(path(name)); }

  // Runs the host in the test folder, standard error to a file there; its
  // exit status, -1 when a signal ended it, kNotFinished when it hung.
  int run(const std::string& input, const std::string& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      ::execl(STL2WRL_BATCH, STL2WRL_BATCH, input.c_str(), output.c_str(), nullptr);
      ::_exit(122);
    }
    const auto until = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return kNotFinished;
      }
      std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string reports() const { return file(".stderr"); }

  fs::path dir_;
  std::string input_;
};

// Every way of naming the input again reaches the same file; cutting it
// would destroy the input and convert nothing, reported as success.
TEST_F(HostileFiles, TheInputNamedAsTheOutputIsRefusedAndKeptWhole) {
  fs::create_hard_link(path("in.stl"), path("hard.stl"));
  fs::create_symlink("in.stl", path("soft.stl"));
  for (const char* output : {"in.stl", "./in.stl", "IN.STL", "hard.stl", "soft.stl"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(run("in.stl", output), kStatusErrorReported);
    EXPECT_NE(reports().find("Unhandled Error #55: Line:71 / File already open"),
              std::string::npos)
        << reports();
    EXPECT_EQ(file("in.stl"), input_);
  }
  // Another file as the output still converts.
  EXPECT_EQ(run("in.stl", "out.wrl"), 0) << reports();
  EXPECT_EQ(reports(), "");
}

}  // namespace
}  // namespace stl2wrl::testing
