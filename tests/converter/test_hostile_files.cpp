// The headless host against files that are not simply there for it: the
// input named again as the output, and files another program holds locked.
// Each must be reported at its statement with the input left whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_statuses.h"
#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A few milliseconds of work; the bound only catches a host that hangs.
constexpr auto kRunLimit = 30s;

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
    return run_with({input, output});
  }
  int run_with(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(STL2WRL_BATCH, argv.data());
      ::_exit(122);
    }
    return wait_for_host(pid, kRunLimit);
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
  for (const char* output : {"in.stl", "./in.stl", ".\\in.stl", "hard.stl", "soft.stl"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(run("in.stl", output), kStatusErrorReported);
    EXPECT_NE(reports().find("Unhandled Error #55: Line:71 / File already open"), std::string::npos)
        << reports();
    EXPECT_EQ(file("in.stl"), input_);
  }
  // Another file as the output still converts; an output name in another
  // letter case is another file, made as written.
  for (const char* output : {"out.wrl", "IN.STL"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(run("in.stl", output), 0) << reports();
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(file(output).rfind("#VRML V2.0 utf8", 0), 0u);
  }
  EXPECT_EQ(file("in.stl"), input_);
}

// Record locks (fcntl, lockf) and flock locks are apart on Linux: a
// program may take either, on the whole file or on a few bytes.
enum class LockKind {
  lockf_exclusive,
  fcntl_exclusive,
  fcntl_shared,
  fcntl_range,  // bytes 10 to 20, exclusive
  flock_exclusive,
  flock_shared,
};

// A lock held by a child process on `file` until `release` is called; the
// child takes it before the constructor returns.
class LockHolder {
 public:
  LockHolder(const std::string& file, LockKind kind) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      const char taken = take(file, kind) ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      char go = 0;
      (void)!::read(done_[0], &go, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char taken = 0;
    locked_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void release() {
    if (child_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    ::waitpid(child_, nullptr, 0);
    ::close(done_[0]);
    ::close(done_[1]);
    child_ = -1;
  }

 private:
  // As a program that guards the file would lock it.
  static bool take(const std::string& file, LockKind kind) {
    constexpr off_t kRangeStart = 10;
    constexpr off_t kRangeBytes = 11;
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0) return false;
    switch (kind) {
      case LockKind::lockf_exclusive:
        return ::lockf(fd, F_TLOCK, 0) == 0;
      case LockKind::flock_exclusive:
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case LockKind::flock_shared:
        return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      default:
        break;
    }
    struct flock region {};
    region.l_type = kind == LockKind::fcntl_shared ? F_RDLCK : F_WRLCK;
    region.l_whence = SEEK_SET;
    if (kind == LockKind::fcntl_range) {
      region.l_start = kRangeStart;
      region.l_len = kRangeBytes;
    }
    return ::fcntl(fd, F_SETLK, &region) == 0;
  }

  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  bool locked_ = false;
};

// A lock another program holds, of whatever kind and on whatever bytes, is
// a refusal, never a missing file, on the program's path and the direct
// writer's alike; and an output refused is not cut. A shared lock on the
// input is another reader, which the conversion reads beside.
TEST_F(HostileFiles, AFileLockedByAnotherProgramIsDenied) {
  struct Case {
    const char* label;
    const char* locked;
    LockKind kind;
    const char* report;  // the program's; none: the conversion goes through
  };
  constexpr const char* kInputDenied = "#70: Line:70 / Permission denied";
  constexpr const char* kOutputDenied = "#70: Line:71 / Permission denied";
  const Case cases[] = {
      {"input, lockf", "in.stl", LockKind::lockf_exclusive, kInputDenied},
      {"input, exclusive", "in.stl", LockKind::fcntl_exclusive, kInputDenied},
      {"input, bytes 10 to 20", "in.stl", LockKind::fcntl_range, kInputDenied},
      {"input, flock exclusive", "in.stl", LockKind::flock_exclusive, kInputDenied},
      {"input, shared", "in.stl", LockKind::fcntl_shared, nullptr},
      {"input, flock shared", "in.stl", LockKind::flock_shared, nullptr},
      {"output, lockf", "out.wrl", LockKind::lockf_exclusive, kOutputDenied},
      {"output, exclusive", "out.wrl", LockKind::fcntl_exclusive, kOutputDenied},
      {"output, shared", "out.wrl", LockKind::fcntl_shared, kOutputDenied},
      {"output, bytes 10 to 20", "out.wrl", LockKind::fcntl_range, kOutputDenied},
      {"output, flock exclusive", "out.wrl", LockKind::flock_exclusive, kOutputDenied},
      {"output, flock shared", "out.wrl", LockKind::flock_shared, kOutputDenied},
  };
  const std::string old_output = "an older conversion\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("out.wrl"), old_output);
    LockHolder holder(path(c.locked), c.kind);
    ASSERT_TRUE(holder.locked());
    if (c.report == nullptr) {
      EXPECT_EQ(run("in.stl", "out.wrl"), 0) << reports();
      EXPECT_EQ(reports(), "");
      EXPECT_NE(file("out.wrl"), old_output);
      write_file(path("out.wrl"), old_output);
      EXPECT_EQ(run_with({"--weld", "in.stl", "out.wrl"}), 0) << reports();
      EXPECT_NE(file("out.wrl"), old_output);
      continue;
    }
    EXPECT_EQ(run("in.stl", "out.wrl"), kStatusErrorReported);
    EXPECT_NE(reports().find(std::string("Unhandled Error ") + c.report), std::string::npos)
        << reports();
    EXPECT_EQ(file("in.stl"), input_);
    EXPECT_EQ(file("out.wrl"), old_output);
    // The direct writer refuses it in its own words.
    EXPECT_EQ(run_with({"--weld", "in.stl", "out.wrl"}), kStatusErrorReported);
    EXPECT_EQ(reports(), std::string("stl2wrl-batch: ") + c.locked +
                             ": permission denied, or another program holds it locked\n");
    EXPECT_EQ(file("out.wrl"), old_output);
    // Once the other program lets go, the same conversion goes through.
    holder.release();
    EXPECT_EQ(run("in.stl", "out.wrl"), 0) << reports();
  }
}

}  // namespace
}  // namespace stl2wrl::testing
