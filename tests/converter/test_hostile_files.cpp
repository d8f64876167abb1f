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

#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A few milliseconds of work; the bound only catches a host that hangs.
constexpr auto kRunLimit = 30s;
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

enum class LockKind { lockf_exclusive, fcntl_exclusive, fcntl_shared };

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
  // The whole file, as a program that guards it would lock it.
  static bool take(const std::string& file, LockKind kind) {
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0) return false;
    if (kind == LockKind::lockf_exclusive) return ::lockf(fd, F_TLOCK, 0) == 0;
    struct flock whole {};
    whole.l_type = kind == LockKind::fcntl_shared ? F_RDLCK : F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
  }

  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  bool locked_ = false;
};

// A lock another program holds is a refusal, never a missing file; and an
// output refused is not cut.
TEST_F(HostileFiles, AFileLockedByAnotherProgramIsDenied) {
  struct Case {
    const char* label;
    const char* locked;
    LockKind kind;
    const char* report;
  };
  const Case cases[] = {
      {"input, lockf", "in.stl", LockKind::lockf_exclusive, "#70: Line:70 / Permission denied"},
      {"input, exclusive", "in.stl", LockKind::fcntl_exclusive, "#70: Line:70 / Permission denied"},
      {"input, shared", "in.stl", LockKind::fcntl_shared, "#70: Line:70 / Permission denied"},
      {"output, lockf", "out.wrl", LockKind::lockf_exclusive, "#70: Line:71 / Permission denied"},
      {"output, exclusive", "out.wrl", LockKind::fcntl_exclusive,
       "#70: Line:71 / Permission denied"},
      {"output, shared", "out.wrl", LockKind::fcntl_shared, "#70: Line:71 / Permission denied"},
  };
  const std::string old_output = "an older conversion\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("out.wrl"), old_output);
    LockHolder holder(path(c.locked), c.kind);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(run("in.stl", "out.wrl"), kStatusErrorReported);
    EXPECT_NE(reports().find(std::string("Unhandled Error ") + c.report), std::string::npos)
        << reports();
    EXPECT_EQ(file("in.stl"), input_);
    EXPECT_EQ(file("out.wrl"), old_output);
    // Once the other program lets go, the same conversion goes through.
    holder.release();
    EXPECT_EQ(run("in.stl", "out.wrl"), 0) << reports();
  }
}

}  // namespace
}  // namespace stl2wrl::testing
