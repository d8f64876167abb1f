// Real dialogs under a private Xvfb, answered from the keyboard.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <string>

#include "platform/sdl/sdl_message_box.h"
#include "tests/platform/window_test_support.h"

namespace stl2wrl {
namespace {

using namespace stl2wrl::testing;

class SdlBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_program("xdotool") || !find_program("xwininfo")) GTEST_SKIP() << "needs x11 tools";
    if (!Xvfb::start(server_, {})) GTEST_SKIP() << "Xvfb is missing (installed by tools/bootstrap)";
    // Set only now, because the display is known once the server has started, and before a test
    // opens a dialog.
    setenv("DISPLAY", server_.display().c_str(), 1);
  }

  Xvfb server_;
  SdlMessageBoxes boxes_;
};

struct Answer {
  uint32_t flags;
  const char* key;
  int button;
};

TEST_F(SdlBoxes, EnterAndEscapeAnswerFromAnyThread) {
  // Escape means No where there is a choice, but OK in a box with only that button.
  const Answer answers[] = {
      {box::system_modal | box::yes_no, "Return", box::id_yes},
      {box::system_modal | box::yes_no, "Escape", box::id_no},
      {box::ok, "Return", box::id_ok},
      {box::system_modal | box::ok, "Escape", box::id_ok},
  };
  int n = 0;
  for (const Answer& a : answers) {
    // A new title for each case, so that the search cannot find an earlier case's dialog.
    const std::string title = "Unhandled Error #" + std::to_string(++n);
    // show blocks until the box is answered, so it runs on its own thread while this one plays the
    // user.
    auto answer = std::async(std::launch::async, [&] {
      return boxes_.show("Line:78\nBad file name or number\nContinue?", title, a.flags);
    });
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = window_titled(title)).empty(); })) << title;
    // Still waiting after 200 ms shows that the box does not answer itself before a key is
    // pressed.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the box returned without an answer";
    // The key goes to whichever window has the focus, so the dialog must have it first.
    ASSERT_EQ(run_status({"xdotool", "windowfocus", "--sync", dialog}), 0);
    ASSERT_EQ(run_status({"xdotool", "key", a.key}), 0);
    ASSERT_EQ(answer.wait_for(kWindowTimeout), std::future_status::ready) << title;
    EXPECT_EQ(answer.get(), a.button) << title << " " << a.key;
  }
}

TEST(SdlBoxesWithoutDisplay, AQuestionNobodyCanSeeIsAnsweredNo) {
  // No server is expected at this display, so the box cannot appear. The call must still return:
  // No to a question, OK where that is the only answer.
  setenv("DISPLAY", ":9999", 1);
  SdlMessageBoxes boxes;
  EXPECT_EQ(boxes.show("Line:1\nOverflow\nContinue?", "Unhandled Error #6",
                       box::system_modal | box::yes_no),
            box::id_no);
  EXPECT_EQ(boxes.show("Out of memory", "Critical Error #1", box::system_modal | box::ok),
            box::id_ok);
}

}  // namespace
}  // namespace stl2wrl
