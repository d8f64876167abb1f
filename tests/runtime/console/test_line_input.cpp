/*
 * Exercises line editing from key callback to finished variable on one thread. Tests queue keys as
 * script steps and then call line_input, whose injected sleep function feeds those steps back
 * through the keyboard callbacks into the key buffer that line_input reads. The screen, keyboard
 * and input objects share the same low-memory image and console words, so a step can also inspect
 * the page or set a flag in the middle of a call. Keys must be queued before the call that
 * consumes them. Most checks then compare the target strings, the page rows and the cursor.
 */
#include "runtime/console/line_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/console/key_callbacks.h"
#include "runtime/console/keyboard.h"
#include "runtime/values/allocation.h"
#include "tests/runtime/console/console_test_support.h"

namespace stl2wrl {
namespace {

using testing::borrowed;
using testing::char_at;
using testing::Cursor;
using testing::cursor_of;
using testing::fill_rows;
using testing::padded_row;
using testing::RecordingSink;
using testing::row_text;
using testing::set_cursor;

// Special-key codes as GLUT and freeglut report them. They reach the keyboard through on_special,
// separately from character codes, so 101 here is not the letter 'e'.
constexpr int kGlutUp = 101, kGlutF1 = 1, kGlutLeftCtrl = 114;
constexpr int32_t kFirstCopy = 10;  // screen pages take records 2 to 9

// Copies the characters by length, so embedded zero bytes survive and the result stays valid when
// the string is assigned again.
std::string text_of(const RtString* s) {
  return std::string(view(*s));
}

// Line input driven without threads: every 10 ms poll runs the next step of a
// script (usually one typed key). When the script runs dry the test has gone
// wrong; stop_flag then ends the call so the test fails instead of hanging.
class LineInputTest : public ::testing::Test {
 public:
  // The sleep callbacks capture this and touch the fixture's members, so they replace real waiting
  // with bookkeeping and the tests take no wall-clock time for it.
  LineInputTest()
      : strings(errors, low),
        screen(errors, low, [this](int32_t ms) { screen_pauses.push_back(ms); }),
        keyboard(low, words, presentation),
        input(errors, strings, screen, low, words, [this](int32_t ms) { on_sleep(ms); }) {
    screen.set_text_mode();
    variable = strings.new_string(0, false);
  }

  // Each key poll records the cursor and display mode before its step runs, so after a call the
  // two fields hold what the last poll saw. A step must not append to the script: growing the
  // vector could destroy the function that is still executing.
  void on_sleep(int32_t ms) {
    if (ms == LineInput::kKeyPollMilliseconds) {
      cursor_shown_while_waiting = page().cursor_visible.load() == 1;
      auto_display_while_waiting = words.auto_display.load();
      if (next_step < script.size()) {
        script[next_step++]();
      } else {
        ran_dry = true;
        words.stop_flag.store(1);
      }
    } else if (ms == LineInput::kFrameWaitMilliseconds) {
      ++frame_waits;
      words.auto_display.store(0);  // the display thread drew the frame asked for
    }
  }

  // Queues one step per character and presses nothing yet, so line_input meets the keys one poll
  // at a time.
  void type(std::string_view keys) {
    for (char c : keys) {
      // The cast keeps characters above 127 positive where char is signed.
      script.push_back([this, c] { on_keyboard(keyboard, static_cast<unsigned char>(c), 0); });
    }
  }
  void special(int key) {
    script.push_back([this, key] { on_special(keyboard, key); });
  }
  void then(std::function<void()> step) { script.push_back(std::move(step)); }
  void enter() { type("\r"); }
  void backspace() { type("\b"); }

  void run_one_target(bool newline = true) {
    const InputTarget target{InputTarget::kStringVariable, variable};
    input.line_input({&target, 1}, newline);
  }
  // The two-character prompt puts the first typed character at column + 2: a prompt at column 76
  // starts typing on column 78.
  void prompt_at(int row, int column) {
    set_cursor(page(), row, column);
    RtString prompt = borrowed("? ");
    screen.print_string(&prompt, false);
  }
  void clear_screen() {
    RtString form_feed = borrowed("\f");
    screen.print_string(&form_feed, false);
  }
  // Looked up afresh on each call, so it follows the current write page. That page must exist,
  // because find_page can return null.
  TextPage& page() { return *screen.find_page(screen.write_page()); }

  // Construction follows this order, not the initializer list. The errors, low memory and words
  // must stay above the objects that are constructed from them.
  RecordingSink errors;
  LowMemoryImage low;
  ConsoleWords words;
  PresentationRequests presentation;
  StringStore strings;
  std::vector<int32_t> screen_pauses;
  TextScreen screen;
  Keyboard keyboard;
  LineInput input;
  RtString* variable = nullptr;

  std::vector<std::function<void()>> script;
  std::size_t next_step = 0;
  bool ran_dry = false;
  bool cursor_shown_while_waiting = false;
  int32_t auto_display_while_waiting = 0;
  int frame_waits = 0;
};

TEST_F(LineInputTest, TypedLineLandsInTheVariableAndTheCursorOnTheNextRow) {
  prompt_at(11, 1);
  const uint32_t mark = strings.temporaries_mark();
  type("abc");
  enter();
  run_one_target();
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(text_of(variable), "abc");
  EXPECT_EQ(row_text(page(), 11), padded_row("? abc"));
  EXPECT_EQ(cursor_of(page()), (Cursor{12, 1}));
  EXPECT_TRUE(cursor_shown_while_waiting);
  EXPECT_EQ(page().cursor_visible.load(), 0);
  EXPECT_EQ(screen.find_page(kFirstCopy), nullptr);  // both copies are gone
  EXPECT_EQ(screen.find_page(kFirstCopy + 1), nullptr);
  EXPECT_EQ(screen.source_page(), screen.display_page());
  EXPECT_EQ(words.auto_display.load(), 1);
  EXPECT_EQ(strings.temporaries_mark(), mark);  // polling left no temporaries behind
  EXPECT_TRUE(errors.raised.empty());
}

// All cases reuse one variable without clearing it, so the empty line also proves that old text is
// removed: the case before it leaves "  a  " behind.
TEST_F(LineInputTest, EditingKeysShapeTheLine) {
  struct Case {
    const char* name;
    std::function<void(LineInputTest&)> keys;
    std::string variable;
    std::string shown;  // row 1 from column 3
  };
  // With a single target there is no second field for a comma to open, hence its removal. Tabs
  // count from the start of the typed line, not from the screen's edge: "abc" gets 5 spaces to
  // reach length 8, and the bar then lands on column 11 because the prompt takes columns 1 and 2.
  const Case cases[] = {
      {"a comma is echoed and taken back", [](auto& t) { t.type("a,b"); }, "ab", "ab"},
      {"quotes hold a comma", [](auto& t) { t.type("\"x,y\""); }, "x,y", "\"x,y\""},
      {"nothing after a closing quote", [](auto& t) { t.type("\"x,y\"z"); }, "x,y", "\"x,y\""},
      {"a quote inside a field is text", [](auto& t) { t.type("ab\"c"); }, "ab\"c", "ab\"c"},
      {"spaces stay", [](auto& t) { t.type("  a  "); }, "  a  ", "  a  "},
      {"an empty line", [](auto&) {}, "", ""},
      {"backspace removes the last", [](auto& t) { t.type("abc\b"); }, "ab", "ab"},
      {"backspace on nothing", [](auto& t) { t.type("\b\ba"); }, "a", "a"},
      {"extended keys do nothing",
       [](auto& t) {
         t.type("a");
         t.special(kGlutUp);
         t.special(kGlutF1);
         t.type("b");
       },
       "ab", "ab"},
      {"line feed, home, form feed and cursor codes do nothing",
       [](auto& t) {
         t.type("a");
         t.special(kGlutLeftCtrl);
         t.then([&t] { on_keyboard(t.keyboard, 10, kModifierCtrl); });  // Ctrl+Enter: 10
         // Both releases come before the remaining keys, so that those are typed without Ctrl
         // held.
         t.then([&t] { on_keyboard_up(t.keyboard, 10, kModifierCtrl); });
         t.then([&t] { on_special_up(t.keyboard, kGlutLeftCtrl); });
         // The literal is split before the b because a hex escape takes every hex digit after it,
         // and "\x1fb" would be read as one escape.
         t.type(
             "\x0b\x0c\x1c\x1d\x1e\x1f"
             "b");
       },
       "ab", "ab"},
      {"escape is an ordinary character", [](auto& t) { t.type("\x1b"); }, "\x1b", "\x1b"},
      {"tab after 3 pads to 8", [](auto& t) { t.type("abc\t|"); }, "abc     |", "abc     |"},
      {"tab after 8 adds 8", [](auto& t) { t.type("abcdefgh\t|"); }, "abcdefgh        |",
       "abcdefgh        |"},
      {"the bell changes nothing", [](auto& t) { t.type("a\ab"); }, "ab", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineInputTest& t = *this;
    script.clear();
    // Without this reset the index from the previous case would skip steps of the new script or
    // count it as run dry.
    next_step = 0;
    screen_pauses.clear();
    clear_screen();
    prompt_at(1, 1);
    c.keys(t);
    enter();
    run_one_target();
    ASSERT_FALSE(ran_dry);
    EXPECT_EQ(text_of(variable), c.variable);
    EXPECT_EQ(row_text(page(), 1), padded_row("? " + c.shown));
    EXPECT_EQ(cursor_of(page()), (Cursor{2, 1}));
  }
  EXPECT_EQ(screen_pauses, std::vector<int32_t>{250});  // the last case rang once
}

// Row 1 has 78 columns left after the prompt, rows 2 and 3 take 80 each, and the remaining 17 of
// the 255 characters fill row 4 up to column 17. The cursor therefore waits on column 18.
TEST_F(LineInputTest, TheLineStopsAt255Characters) {
  prompt_at(1, 1);
  type(std::string(256, 'x'));
  then([this] {  // the 256th key was not echoed
    EXPECT_EQ(cursor_of(page()), (Cursor{4, 18}));
    EXPECT_EQ(char_at(page(), 4, 18), ' ');
  });
  enter();
  run_one_target();
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(text_of(variable), std::string(255, 'x'));
  EXPECT_EQ(cursor_of(page()), (Cursor{5, 1}));
}

// The letters a, b and c fill columns 78 to 80, and d wraps to row 6. With "abc" or "ab" on the
// row the cursor reads column 80 either way; only pending_wrap tells a full row from one with its
// last column free.
TEST_F(LineInputTest, BackspaceAcrossTheLastColumnAndEnterThere) {
  prompt_at(5, 76);  // typing starts on column 78
  type("abcd");
  backspace();
  then([this] {
    EXPECT_EQ(row_text(page(), 5).substr(75), "? abc");
    EXPECT_EQ(row_text(page(), 6), padded_row(""));
    EXPECT_EQ(cursor_of(page()), (Cursor{5, 80}));
    EXPECT_EQ(page().pending_wrap.load(), 1);
  });
  backspace();  // each re-render starts from the state saved at the start, owed break included
  then([this] {
    EXPECT_EQ(row_text(page(), 5).substr(75), "? ab ");
    EXPECT_EQ(row_text(page(), 6), padded_row(""));
    EXPECT_EQ(cursor_of(page()), (Cursor{5, 80}));
    EXPECT_EQ(page().pending_wrap.load(), 0);
  });
  type("c");
  enter();
  run_one_target();
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(text_of(variable), "abc");
  EXPECT_EQ(cursor_of(page()), (Cursor{6, 1}));  // one row, not two
}

// Row n starts filled with the nth letter. Columns 77 to 80 take "abcd", and e then scrolls rows 1
// to 24 up by one while row 25 keeps its Y. Drawing the shortened line again must start from the
// unscrolled page, or the rows would move up a second time.
TEST_F(LineInputTest, BackspaceAfterAScrollRedoesTheScroll) {
  fill_rows(page());
  set_cursor(page(), 24, 77);
  type("abcdef");
  backspace();
  std::vector<std::string> rows;
  // The rows are captured while line_input is still running, before Enter moves the cursor on.
  then([this, &rows] {
    for (int row = 1; row <= 25; ++row) rows.push_back(row_text(page(), row));
    EXPECT_EQ(cursor_of(page()), (Cursor{24, 2}));
  });
  enter();
  run_one_target();
  ASSERT_FALSE(ran_dry);
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 1; row <= 22; ++row) {
    EXPECT_EQ(rows[row - 1], std::string(80, static_cast<char>('A' + row))) << row;
  }
  EXPECT_EQ(rows[22], std::string(76, 'X') + "abcd");
  EXPECT_EQ(rows[23], padded_row("e"));
  EXPECT_EQ(rows[24], std::string(80, 'Y'));
  EXPECT_EQ(text_of(variable), "abcde");
}

TEST_F(LineInputTest, FixedLengthTargetRefusesWhatDoesNotFit) {
  char storage[3] = {'o', 'l', 'd'};
  RtString* fixed = strings.new_fixed_string(storage, 3, false);
  const InputTarget target{InputTarget::kStringVariable, fixed};
  prompt_at(1, 1);
  enter();
  input.line_input({&target, 1}, true);
  EXPECT_EQ(text_of(fixed), "   ");  // emptied to spaces

  // These steps are appended behind the Enter already used, and next_step carries on from there,
  // so the second call sees only the new keys.
  type("abcd");
  enter();
  input.line_input({&target, 1}, true);
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(text_of(fixed), "abc");
  EXPECT_EQ(row_text(page(), 2), padded_row("abc"));
}

TEST_F(LineInputTest, FieldsGoToTheirTargetsInOrder) {
  RtString* second = strings.new_string(0, false);
  // Old text in the second target makes it visible that a field never typed is emptied and not
  // left alone.
  strings.assign_string(second, strings.literal_cstring("old"));
  const InputTarget targets[] = {{InputTarget::kStringVariable, variable},
                                 {InputTarget::kStringVariable, second}};
  type("x");
  enter();
  input.line_input(targets, true);
  EXPECT_EQ(text_of(variable), "x");
  EXPECT_EQ(text_of(second), "");  // fewer fields: the rest stay emptied

  // The refused comma leaves the second field at its closing quote, so the d after it is refused
  // as well and neither appears on the row.
  type("a,\"b,c\",d");  // a third field is refused at its comma
  enter();
  input.line_input(targets, true);
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(text_of(variable), "a");
  EXPECT_EQ(text_of(second), "b,c");
  EXPECT_EQ(row_text(page(), 2), padded_row("a,\"b,c\""));
}

// An empty target list still waits for Enter and still moves the cursor to the next row.
TEST_F(LineInputTest, WithoutTargetsNothingCanBeTyped) {
  prompt_at(1, 1);
  type("ab");
  enter();
  input.line_input({}, true);
  ASSERT_FALSE(ran_dry);
  EXPECT_EQ(row_text(page(), 1), padded_row("? "));
  EXPECT_EQ(cursor_of(page()), (Cursor{2, 1}));
}

// The waiting key would be consumed if input started. It must still be in the buffer afterwards,
// and no script step may have run.
TEST_F(LineInputTest, APendingErrorMakesItDoNothing) {
  keyboard.key_buffer_put('k', 0x25);
  strings.assign_string(variable, strings.literal_cstring("kept"));
  errors.pending = true;
  run_one_target();
  EXPECT_EQ(text_of(variable), "kept");
  EXPECT_EQ(screen.find_page(kFirstCopy), nullptr);
  EXPECT_EQ(next_step, 0u);
  KeyBuffer reader(low);
  EXPECT_FALSE(reader.empty());
}

// The script's last step raises the flag, so one more poll would set ran_dry. Its staying false
// shows that the call returned without polling again, and "ab" is in the variable although Enter
// was never pressed.
TEST_F(LineInputTest, StopFlagReturnsAtOnceRestoringNothing) {
  type("ab");
  then([this] { words.stop_flag.store(1); });
  run_one_target();
  EXPECT_FALSE(ran_dry);
  EXPECT_EQ(text_of(variable), "ab");
  EXPECT_EQ(page().cursor_visible.load(), 1);
  EXPECT_NE(screen.find_page(kFirstCopy), nullptr);
}

// Every starting mode becomes 1 while keys are awaited. Only a starting mode of 0 leads to a frame
// wait at the end, where on_sleep stores the 0 that is expected afterwards.
TEST_F(LineInputTest, AutomaticFramesDuringInputAndTheModeRestoredAfter) {
  struct Case {
    int32_t before;
    int32_t after;
    int frame_waits;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{0, 0, 1}, Case{-1, -1, 0}}) {
    SCOPED_TRACE(c.before);
    script.clear();
    next_step = 0;
    frame_waits = 0;
    words.auto_display.store(c.before);
    enter();
    run_one_target();
    EXPECT_EQ(auto_display_while_waiting, 1);
    EXPECT_EQ(words.auto_display.load(), c.after);
    EXPECT_EQ(frame_waits, c.frame_waits);
  }
}

TEST_F(LineInputTest, NoMemoryForThePageCopiesIsFatal) {
  screen.free_page(screen.copy_page(screen.write_page()));  // the free stack exists already
  // Failing the first allocation gives error 516 and failing the second gives 517, one for each
  // page copy. In both cases the call gives up before it changes the display mode or polls for a
  // key.
  for (auto [fail_at, number] : {std::pair{1L, 516}, std::pair{2L, 517}}) {
    SCOPED_TRACE(number);
    errors.raised.clear();
    words.auto_display.store(0);
    {
      AllocationFailure fail(fail_at);
      run_one_target();
    }
    EXPECT_EQ(errors.raised, std::vector<int32_t>{number});
    EXPECT_EQ(screen.find_page(kFirstCopy), nullptr);  // the first copy was not left behind
    EXPECT_EQ(words.auto_display.load(), 0);
    EXPECT_EQ(next_step, 0u);
  }
}

// A nonzero character gives one byte and its scan code is dropped. A zero character with a nonzero
// scan code gives two bytes, zero first, and when both are zero a single zero byte remains.
TEST_F(LineInputTest, TakeKeyGivesOneByteOrAnExtendedPair) {
  struct Case {
    KeyEntry entry;
    std::string expected;
  };
  const Case cases[] = {
      {{'a', 0x1E}, "a"},
      {{0, 0x48}, std::string("\0\x48", 2)},
      {{0, 0}, std::string(1, '\0')},
      {{0xC8, 0}, "\xC8"},
      {{13, 0x1C}, "\r"},
  };
  // All entries are queued before the first is taken, so the loop below also checks that keys come
  // out in the order they went in.
  for (const Case& c : cases) keyboard.key_buffer_put(c.entry.character, c.entry.scan);
  for (const Case& c : cases) {
    RtString* key = input.take_key();
    EXPECT_TRUE(key->temporary);
    EXPECT_EQ(text_of(key), c.expected);
  }
  // An empty buffer gives a zero-length string, not null, which differs from the one-byte string
  // for a zero character.
  EXPECT_EQ(input.take_key()->length, 0);

  keyboard.key_buffer_put('z', 0x2C);
  errors.pending = true;
  EXPECT_EQ(input.take_key()->length, 0);
  errors.pending = false;
  EXPECT_EQ(text_of(input.take_key()), "z");  // the key waited
}

}  // namespace
}  // namespace stl2wrl
