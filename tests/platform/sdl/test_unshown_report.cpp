// The window program when its error report cannot be shown: the window is on
// a working X server (-display), but the dialogs look for DISPLAY, which names
// none. The report goes to standard error, the question counts as answered
// No, and the program ends in order at once rather than carry on past an
// error nobody saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/window_test_support.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnshownReport, EndsTheProgramInOrderWithTheReportOnStandardError) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!find_program(tool)) GTEST_SKIP() << tool << " is missing (installed by tools/bootstrap)";
  }
  Xvfb server;
  ASSERT_TRUE(Xvfb::start(server, {"-screen", "0", "1024x768x24", "+extension", "GLX"}));
  char pattern[] = "/tmp/stl2wrl-unshown-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::copy_file(STL2WRL_WINDOW, folder / "stl2wrl");

  const std::vector<std::string> on_server = {server.display_env()};
  Child program({(folder / "stl2wrl").string(), "-display", server.display()},
                {"DISPLAY=:65000"}, Errors::with_output);
  ASSERT_TRUE(program.started());
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = window_titled("Untitled", on_server)).empty(); }));
  // A window found by its title may not be mapped yet: focus fails until it is.
  ASSERT_TRUE(eventually(
      [&] { return run_status({"xdotool", "windowfocus", "--sync", window}, on_server) == 0; }));
  for (const char* name : {"missing.stl", "out.wrl"}) {
    ASSERT_EQ(run_status({"xdotool", "type", "--delay", "20", name}, on_server), 0);
    ASSERT_EQ(run_status({"xdotool", "key", "Return"}, on_server), 0);
  }
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.rest_of_output(),
            "Unhandled Error #53: Line:70\nFile not found\nContinue?\n");
  EXPECT_FALSE(fs::exists(folder / "out.wrl")) << "the program carried on past the report";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace stl2wrl::testing
