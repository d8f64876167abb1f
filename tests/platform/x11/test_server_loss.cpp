// The window program when its X server goes away in the middle of a
// conversion: it ends with status 1 and one line on standard error, and the
// output file holds whole lines of what the conversion wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter/stl_fixture.h"
#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFacets = 300'000;  // seconds of writing under the window program
// How far the conversion gets before the server goes.
constexpr std::uintmax_t kWellUnderWay = 64 * 1024;


class ServerLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!find_program(tool)) GTEST_SKIP() << tool << " is missing (installed by tools/bootstrap)";
    }
    char pattern[] = "/tmp/stl2wrl-server-loss-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::copy_file(STL2WRL_WINDOW, folder_ / "stl2wrl");
    write_file((folder_ / "big.stl").string(), distinct_facets_mesh(kFacets));
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  std::uintmax_t output_size() const {
    std::error_code ignored;
    const std::uintmax_t size = fs::file_size(folder_ / "big.wrl", ignored);
    return ignored ? 0 : size;
  }

  fs::path folder_;
};

TEST_F(ServerLoss, EndsWithStatusOneOneLineAndWholeLines) {
  const fs::path full = folder_ / "full.wrl";
  ASSERT_EQ(run_status({STL2WRL_BATCH, (folder_ / "big.stl").string(), full.string()}), 0);
  const std::string complete = read_file(full.string());

  Xvfb server;
  ASSERT_TRUE(Xvfb::start(server, {"-screen", "0", "1024x768x24", "+extension", "GLX"}));
  const std::vector<std::string> env = {server.display_env()};
  // Standard error shares the pipe with standard output, which the program
  // leaves empty: every line read is one it wrote to either.
  Child program({(folder_ / "stl2wrl").string()}, env, Errors::with_output);
  ASSERT_TRUE(program.started());
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = window_titled("Untitled", env)).empty(); }));
  // A window found by its title may not be mapped yet: focus fails until it is.
  ASSERT_TRUE(eventually(
      [&] { return run_status({"xdotool", "windowfocus", "--sync", window}, env) == 0; }));
  for (const char* name : {"big.stl", "big.wrl"}) {
    ASSERT_EQ(run_status({"xdotool", "type", "--delay", "20", name}, env), 0);
    ASSERT_EQ(run_status({"xdotool", "key", "Return"}, env), 0);
  }
  ASSERT_TRUE(eventually([&] { return output_size() >= kWellUnderWay; }))
      << "the conversion never got going";

  server.kill_now();
  EXPECT_EQ(program.wait_exit(), 1);
  const std::string said = program.rest_of_output();
  EXPECT_EQ(said, "stl2wrl: lost the connection to the X server " + server.display() + "\n");

  const std::string cut = read_file((folder_ / "big.wrl").string());
  ASSERT_GE(cut.size(), kWellUnderWay);
  EXPECT_LT(cut.size(), complete.size()) << "the conversion ended before the server went";
  EXPECT_EQ(cut, complete.substr(0, cut.size()));
  EXPECT_TRUE(cut.ends_with("\r\n")) << "a line was cut";
}

}  // namespace
}  // namespace stl2wrl::testing
