// The headless host when its standard output or error cannot take what it
// writes: a full device, a closed stream; a FIFO as its output; and the
// causes it names for what the system refuses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/batch_host_fixture.h"
#include "tests/converter/host_wait.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A conversion of a few facets takes milliseconds; the bound only catches a
// host that hangs.
constexpr auto kRunLimit = 30s;

class BatchHostOutputTest : public BatchHostTest {
 protected:
  // Runs the host with standard output to `stdout_to`, closed when "";
  // standard error closed too when `close_error`.
  Result run(const std::vector<std::string>& args, const std::string& stdout_to,
             bool close_error = false) {
    const std::string err_path = path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (stdout_to.empty()) {
        close(1);
      } else {
        dup2(open(stdout_to.c_str(), O_WRONLY), 1);
      }
      if (close_error) close(2);
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(STL2WRL_BATCH, argv.data());
      _exit(121);
    }
    Result result;
    result.status = wait_for_host(pid, kRunLimit);
    result.err = read_file(err_path);
    fs::remove(err_path);
    return result;
  }
};

// A screen that cannot be written is not a success.
TEST_F(BatchHostOutputTest, AScreenThatCannotBeWrittenIsAFailure) {
  write_file(path("in.stl"), stl_bytes(1, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}})));
  for (const std::string& target : {std::string("/dev/full"), std::string()}) {
    SCOPED_TRACE(target.empty() ? "closed" : target);
    Result r = run({"--screen", "in.stl", "out.wrl"}, target);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the screen"), std::string::npos) << r.err;
    for (const char* option : {"--help", "--version"}) {
      Result text = run({option}, target);
      EXPECT_EQ(text.status, 1) << option;
      EXPECT_NE(text.err.find("cannot write to standard output"), std::string::npos) << text.err;
    }
  }
}

// The lines of many files are the only word of how each went: when they
// cannot be written, the run is no success.
TEST_F(BatchHostOutputTest, ManyFilesWhoseLinesCannotBeWrittenAreAFailure) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(120);
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 2);
    execl(STL2WRL_BATCH, STL2WRL_BATCH, "--out-dir", "wrl", "in.stl", static_cast<char*>(nullptr));
    _exit(121);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  EXPECT_TRUE(fs::exists(path("wrl/in.wrl")));
}

// The screen shows the typed names: a byte of one that a terminal takes as a
// control (C1, alone or after 0xC2; the host refuses to type C0 ones) comes
// out escaped, while UTF-8 letters, which act on nothing, stay as they are.
// A name of such bytes is one only POSIX can stage.
TEST_F(BatchHostOutputTest, TheScreenShowsNoControlOfATypedName) {
  const std::string name = "caf\xc3\xa9 \x9b" "2J\xc2\x9b.stl";
  write_file(path(name), stl_bytes(1, one_facet()));
  write_file(path(".screen"), "");
  Result r = run({"--screen", name, "out.wrl"}, path(".screen"));
  ASSERT_EQ(r.status, 0) << r.err;
  r.out = read_file(path(".screen"));
  EXPECT_NE(r.out.find("caf\xc3\xa9 \\x9b2J\xc2\\x9b.stl"), std::string::npos) << r.out;
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(r.out[i]);
    const bool continues_letter = i > 0 && static_cast<unsigned char>(r.out[i - 1]) == 0xc3;
    EXPECT_FALSE(byte >= 0x80 && byte <= 0x9f && !continues_letter) << "byte " << i << ": " << r.out;
  }
}

// Started with standard output and error closed, the host must not let a
// data file take their descriptors: its error reports would be written
// into the output. The reports go nowhere, and each file holds what it
// would hold with both streams open.
TEST_F(BatchHostOutputTest, ClosedStandardStreamsNeverReceiveAFilesBytes) {
  write_file(path("good.stl"), stl_bytes(1, one_facet()));
  write_file(path("short.stl"), stl_bytes(3, one_facet()));  // states more than it holds
  const std::vector<std::vector<std::string>> runs = {
      {"good.stl", "out.wrl"},
      {"short.stl", "out.wrl"},
      {"--weld", "good.stl", "out.wrl"},
      {"--weld", "short.stl", "out.wrl"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    fs::remove(path("out.wrl"));
    const Result open_streams = run(args, "/dev/null");
    ASSERT_NE(open_streams.status, kNotFinished);
    const std::string expected = fs::exists(path("out.wrl")) ? read_file(path("out.wrl")) : "";
    fs::remove(path("out.wrl"));
    const Result closed = run(args, "", true);
    EXPECT_EQ(closed.status, open_streams.status);
    const std::string written = fs::exists(path("out.wrl")) ? read_file(path("out.wrl")) : "";
    EXPECT_EQ(written.find("Error"), std::string::npos) << written;
    EXPECT_EQ(written, expected);
  }
}

// A FIFO as the output waits for its reader however late it comes, and a
// stop signal ends that wait with 128 + the signal's number.
TEST_F(BatchHostOutputTest, AFifoOutputWaitsForALateReader) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  ASSERT_EQ(mkfifo(path("fifo.wrl").c_str(), 0600), 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--scale", "2"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> to_file = options;
    to_file.insert(to_file.end(), {"in.stl", "file.wrl"});
    ASSERT_EQ(run(to_file, "/dev/null").status, 0);
    std::vector<std::string> to_fifo = options;
    to_fifo.insert(to_fifo.end(), {"in.stl", "fifo.wrl"});
    std::string received;
    enum Reader { kAsleep, kReading, kDone };
    std::atomic<Reader> state{kAsleep};
    std::thread reader([&] {
      std::this_thread::sleep_for(1s);
      state = kReading;
      received = read_file(path("fifo.wrl"));
      state = kDone;
    });
    const Result r = run(to_fifo, "/dev/null");
    // A host that gave up early leaves the reader waiting for a writer: be one.
    while (state != kDone) {
      if (state == kReading) {
        const int writer = open(path("fifo.wrl").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
      }
      std::this_thread::sleep_for(10ms);
    }
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(received, read_file(path("file.wrl")));
  }
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* option : {"--continue", "--weld"}) {
      SCOPED_TRACE(std::string(option) + " " + std::to_string(stop));
      const pid_t pid = fork();
      if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(120);
        execl(STL2WRL_BATCH, STL2WRL_BATCH, option, "in.stl", "fifo.wrl",
              static_cast<char*>(nullptr));
        _exit(121);
      }
      std::this_thread::sleep_for(500ms);  // well into the wait for a reader
      kill(pid, stop);
      EXPECT_EQ(wait_for_host(pid, kRunLimit), 128 + stop);
    }
  }
}

// Where the host writes its own words, a failure names the system's cause.
TEST_F(BatchHostOutputTest, EachFailureNamesItsOwnCause) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  fs::create_directory(path("folder.stl"));
  const std::string long_name(300, 'n');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--weld", "in.stl", "/dev/full"}, "/dev/full: cannot write: no space left on the device"},
      {{"--weld", "in.stl", long_name + ".wrl"},
       long_name + ".wrl: cannot be written: the name is too long"},
      {{"--weld", long_name + ".stl", "out.wrl"},
       long_name + ".stl: cannot be read: the name is too long"},
      {{"--weld", "", "out.wrl"}, ": cannot be read: the name is empty"},
      {{"--weld", "in.stl", ""}, ": cannot be written: the name is empty"},
      {{"--weld", "folder.stl", "out.wrl"}, "folder.stl: cannot be read: it is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = run(c.args, "/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stl2wrl-batch: " + c.message + "\n");
  }
  // Through --out-dir, the line of the file tells the same.
  const Result many = run({"--weld", "--out-dir", "out", long_name + ".stl"}, "/dev/null");
  EXPECT_EQ(many.status, 1);
  EXPECT_NE(many.err.find(long_name + ".stl: cannot be read: the name is too long"),
            std::string::npos)
      << many.err;
}

// With no descriptor left for the output once the input is open, the
// direct writer says so.
TEST_F(BatchHostOutputTest, TooManyOpenFilesIsNamed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  constexpr rlim_t kStandardAndInput = 4;  // descriptors 0 to 2, and the input's
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(120);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, 2) < 0 || close(err) != 0) _exit(120);
    for (int inherited = 3; inherited < 1024; ++inherited) close(inherited);
    const rlimit four{kStandardAndInput, kStandardAndInput};
    if (setrlimit(RLIMIT_NOFILE, &four) != 0) _exit(122);
    execl(STL2WRL_BATCH, STL2WRL_BATCH, "--weld", "in.stl", "out.wrl",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  EXPECT_EQ(wait_for_host(pid, kRunLimit), 1);
  EXPECT_EQ(read_file(path(".stderr")),
            "stl2wrl-batch: out.wrl: cannot be written: too many open files\n");
}

}  // namespace
}  // namespace stl2wrl::testing
