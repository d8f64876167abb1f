// The window's event hook: the close request and the Pause and Break keys
// that freeglut does not report, as the window layer hands them over.

#include <gtest/gtest.h>

#include "runtime/console/key_buffer.h"
#include "runtime/console/key_callbacks.h"

namespace stl2wrl {
namespace {

class WindowEvents : public ::testing::Test {
 protected:
  int32_t hook(int32_t kind, int32_t code, int32_t value) {
    return window_event_hook(keyboard, words, kind, code, value);
  }

  RequestWords words;
  LowMemoryImage low_memory;
  PresentationRequests requests;
  Keyboard keyboard{low_memory, words, requests};
};

TEST_F(WindowEvents, TheCloseRequestSetsBitZeroOfExitRequestAndKeepsTheOthers) {
  words.exit_request.store(2);  // a trapped break already asked
  EXPECT_EQ(hook(kWindowEventClose, 0, 0), 0);
  EXPECT_EQ(words.exit_request.load(), 3u);
  EXPECT_EQ(hook(kWindowEventClose, 0, 0), 0);  // a second close changes nothing
  EXPECT_EQ(words.exit_request.load(), 3u);
  EXPECT_EQ(words.end_requested.load(), 0);
}

TEST_F(WindowEvents, PauseGoesDownAndUpAndStopsTheProgram) {
  EXPECT_EQ(hook(kWindowEventKey, key_code::kPause, 1), 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kPause), 1);
  EXPECT_EQ(words.suspend_flag.load() & 1, 1);
  EXPECT_EQ(words.event_flag.load(), 1u);
  EXPECT_EQ(hook(kWindowEventKey, key_code::kPause, -1), 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kPause), 0);
  EXPECT_EQ(words.suspend_flag.load() & 1, 1) << "only the next key ends the pause";
}

TEST_F(WindowEvents, BreakRequestsTheEnd) {
  EXPECT_EQ(hook(kWindowEventKey, key_code::kBreak, 1), 0);
  EXPECT_EQ(words.end_requested.load(), 1);
  EXPECT_EQ(words.exit_request.load(), 0u);
  EXPECT_EQ(hook(kWindowEventKey, key_code::kBreak, -1), 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kBreak), 0);
}

TEST_F(WindowEvents, OtherKindsAndKeysAreNotHandled) {
  struct Case {
    int32_t kind, code, value;
  };
  const Case cases[] = {
      {kWindowEventKey, 'a', 1},                  // typed keys come through the callbacks
      {kWindowEventKey, key_code::kLeftCtrl, 1},  // so do the modifiers
      {3, 0, 0},                                  // raw mouse motion: not recorded here
      {0, key_code::kPause, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hook(c.kind, c.code, c.value), -1) << c.kind << " " << c.code;
  }
  EXPECT_EQ(keyboard.is_key_held('a'), 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kLeftCtrl), 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kPause), 0);
  EXPECT_TRUE(KeyBuffer(low_memory).empty());
  EXPECT_EQ(words.exit_request.load(), 0u);
  EXPECT_EQ(words.suspend_flag.load(), 0);
}

}  // namespace
}  // namespace stl2wrl
