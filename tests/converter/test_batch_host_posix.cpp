// The headless host when its standard output or error cannot take what it
// writes: a full device, a closed stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter/batch_host_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

class BatchHostOutputTest : public BatchHostTest {
 protected:
  // Runs the host with standard output to `stdout_to`, closed when "".
  Result run(const std::vector<std::string>& args, const std::string& stdout_to) {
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
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(STL2WRL_BATCH, argv.data());
      _exit(121);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Result result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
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

}  // namespace
}  // namespace stl2wrl::testing
