// The window procedure's keyboard messages, as the window hands them over,
// all the way to what the console types: each case is a short run of
// messages and the KeyBuffer entries it leaves.

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/win32_window/win32_keys.h"
#include "platform/win32_window/win32_message_box.h"
#include "runtime/console/key_buffer.h"
#include "runtime/console/key_callbacks.h"
#include "runtime/console/key_table.h"

namespace stl2wrl {

// googletest finds this by argument-dependent lookup, so it stands in the namespace itself and not
// in the unnamed one below. The casts print numbers where a byte would print as a character: a
// failing {97, 0x1E} shows as (97, 30).
void PrintTo(const KeyEntry& entry, std::ostream* out) {
  *out << "(" << int(entry.character) << ", " << int(entry.scan) << ")";
}

namespace {

constexpr uint8_t none = 0;
// The key names are bit positions, so each mask has one bit and masks combine with |. Left and
// right keep separate bits.
constexpr uint8_t lctrl = 1 << left_ctrl;
constexpr uint8_t lshift = 1 << left_shift;
constexpr uint8_t lalt = 1 << left_alt;
constexpr uint8_t ralt = 1 << right_alt;

// One message, with the modifiers down while it is handled.
struct Step {
  uint32_t message;
  // A virtual key for the key-down and key-up messages, but the character itself for WM_CHAR and
  // WM_SYSCHAR.
  uint32_t key;  // wParam
  // The whole state and not a change: a modifier left out of the next step counts as released
  // there.
  uint8_t held = none;
  // Used by key-ups, whose wParam names just the virtual key: the character that the release must
  // let go of. Zero for a key without one.
  uint32_t up_character = 0;
};

// The window procedure's order: the modifiers first, then the message, with
// glutGetModifiers() bits from the same keys.
class KeyRun {
 public:
  void send(const Step& step) {
    // changes() gets the complete state and reports what differs from the previous step, so going
    // from lshift to ralt releases one key and presses the other. These reports carry no modifier
    // bits.
    for (const KeyReport& report : modifiers_.changes(step.held))
      deliver_key(report, 0, keyboard, words);
    int glut = 0;
    // Shifts bind tighter than |, so this tests the left and right masks together. Either side
    // sets the same glut bit, and both together set it once.
    if (step.held & (lshift | 1 << right_shift)) glut |= kModifierShift;
    if (step.held & (lctrl | 1 << right_ctrl)) glut |= kModifierCtrl;
    if (step.held & (lalt | ralt)) glut |= kModifierAlt;
    const KeyReport report = keys_.translate({step.message, step.key, step.up_character});
    deliver_key(report, glut, keyboard, words);
  }
  void send(const std::vector<Step>& steps) {
    for (const Step& step : steps) send(step);
  }

  // Reads through a second KeyBuffer over the low memory that the keyboard writes to. Taking the
  // entries removes them, so a second call returns just what was typed since the first.
  std::vector<KeyEntry> typed() {
    KeyBuffer buffer(low_memory);
    std::vector<KeyEntry> entries;
    KeyEntry entry;
    while (buffer.take(entry)) entries.push_back(entry);
    return entries;
  }

  RequestWords words;
  LowMemoryImage low_memory;
  PresentationRequests requests;
  // Declared after the three members its initializer uses, because members are constructed in
  // declaration order.
  Keyboard keyboard{low_memory, words, requests};

 private:
  KeyTranslator keys_;
  // Remembers the modifiers of the previous step, so one KeyRun must see a run's messages in
  // order, and separate runs need separate objects.
  ModifierWatch modifiers_;
};

struct TypingCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  std::string name;
  std::vector<Step> steps;
  std::vector<KeyEntry> typed;
};

void PrintTo(const TypingCase& c, std::ostream* out) {
  *out << c.name;
}

class Win32Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Win32Typing, TypesWhatTheKeyTableSays) {
  KeyRun run;
  run.send(GetParam().steps);
  EXPECT_EQ(run.typed(), GetParam().typed);
}

// A key as Windows sends it: the key going down, its character, the key up.
std::vector<Step> key(uint32_t virtual_key, uint32_t character, uint8_t held = none) {
  // With Alt held, Windows sends the WM_SYS... forms. key('X', 'x', lalt) therefore gives
  // WM_SYSKEYDOWN 'X', WM_SYSCHAR 'x' and WM_SYSKEYUP 'X' with up_character 'x'.
  const bool alt = held & (lalt | ralt);
  const uint32_t key_down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const uint32_t key_up = alt ? WM_SYSKEYUP : WM_KEYUP;
  const uint32_t char_message = alt ? WM_SYSCHAR : WM_CHAR;
  // The modifiers stay down through the last message, so a run made from this alone ends with them
  // still held.
  return {{key_down, virtual_key, held},
          {char_message, character, held},
          {key_up, virtual_key, held, character}};
}

// A key without a character.
std::vector<Step> bare_key(uint32_t virtual_key, uint8_t held = none) {
  const bool alt = held & (lalt | ralt);
  const uint32_t key_down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const uint32_t key_up = alt ? WM_SYSKEYUP : WM_KEYUP;
  return {{key_down, virtual_key, held}, {key_up, virtual_key, held}};
}

// Expected entries are {character, scan}. A zero character marks a key told apart by its second
// number, which can change with the modifier: Tab with Shift gives {0, 0x0F}. An empty list means
// that nothing may be typed.
INSTANTIATE_TEST_SUITE_P(
    Messages, Win32Typing,
    ::testing::Values(
        TypingCase{"Letter", key('A', 'a'), {{97, 0x1E}}},
        TypingCase{"ShiftedLetter", key('A', 'A', lshift), {{65, 0x1E}}},
        TypingCase{"CtrlLetterIsTheControlCharacter", key('A', 1, lctrl), {{1, 0x1E}}},
        TypingCase{"Enter", key(VK_RETURN, 13), {{13, 0x1C}}},
        TypingCase{"CtrlEnterIsALineFeed", key(VK_RETURN, 10, lctrl), {{10, 0x1C}}},
        TypingCase{"ShiftTabIsExtended", key(VK_TAB, 9, lshift), {{0, 0x0F}}},
        TypingCase{"Escape", key(VK_ESCAPE, 27), {{27, 0x01}}},
        // Windows makes a delete character of Ctrl+Backspace, the Delete key's character
        TypingCase{"CtrlBackspaceIsCtrlDelete", key(VK_BACK, 127, lctrl), {{0, 0x93}}},
        TypingCase{"UpArrow", bare_key(VK_UP), {{0, 0x48}}},
        TypingCase{"F1", bare_key(VK_F1), {{0, 0x3B}}},
        TypingCase{"F12", bare_key(VK_F12), {{0, 0x86}}},
        TypingCase{"CtrlPageDown", bare_key(VK_NEXT, lctrl), {{0, 0x76}}},
        TypingCase{"Delete", bare_key(VK_DELETE), {{0, 0x53}}},
        TypingCase{"AltLetterIsASystemCharacter", key('X', 'x', lalt), {{0, 0x2D}}},
        TypingCase{"AltDigit", key('1', '1', lalt), {{0, 0x78}}},
        TypingCase{"AltF10IsASystemKey", bare_key(VK_F10, lalt), {{0, 0x71}}},
        TypingCase{"AltEnterTypesNothing", key(VK_RETURN, 13, lalt), {}},
        TypingCase{"ModifiersAloneTypeNothing", bare_key(VK_SHIFT, lshift), {}},
        TypingCase{"NationalCharacterIsUntranslated", key(0xDE, 0xE4), {{0xE4, 0}}},
        TypingCase{"AutoRepeatTypesAgain",
                   {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}},
                   {{97, 0x1E}, {97, 0x1E}}}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST(Win32Keys, ModifiersAreHeldWhileDownLeftAndRightApart) {
  KeyRun run;
  // VK_SHIFT doesn't say which side is down; the side comes from the held mask alone.
  run.send({WM_KEYDOWN, VK_SHIFT, lshift});
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kLeftShift), 1);
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kRightShift), 0);
  run.send({WM_KEYDOWN, VK_MENU, lshift | ralt});
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kRightAlt), 1);
  // The mask now lacks lshift but keeps ralt, so just the Shift is released.
  run.send({WM_KEYUP, VK_SHIFT, ralt});
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kLeftShift), 0);
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kRightAlt), 1);
}

TEST(Win32Keys, AKeyUpReleasesWhatItsKeyDownHeld) {
  KeyRun run;
  run.send({WM_KEYDOWN, VK_F5});
  run.send({WM_CHAR, 'a'});
  // Keys without a character are held under their scan number in the high byte: F5 types {0, 0x3F}
  // and is held as 0x3F00.
  EXPECT_EQ(run.keyboard.is_key_held(0x3F00), 1);
  EXPECT_EQ(run.keyboard.is_key_held('a'), 1);
  run.send({WM_KEYUP, VK_F5});
  // The letter was held as 'a' (97) by its WM_CHAR, while the virtual key is 'A' (65). The release
  // needs the character to find the right hold.
  run.send({WM_KEYUP, 'A', none, 'a'});
  EXPECT_EQ(run.keyboard.is_key_held(0x3F00), 0);
  EXPECT_EQ(run.keyboard.is_key_held('a'), 0);
  run.send({WM_KEYDOWN, VK_DELETE});
  run.send({WM_KEYUP, VK_DELETE});
  EXPECT_EQ(run.keyboard.is_key_held(0x5300), 0);
  const std::vector<KeyEntry> downs_only = {{0, 0x3F}, {97, 0x1E}, {0, 0x53}};
  EXPECT_EQ(run.typed(), downs_only) << "key-ups type nothing";
}

TEST(Win32Keys, PauseStopsAndTheNextKeyResumesUntyped) {
  KeyRun run;
  run.send({WM_KEYDOWN, VK_PAUSE});
  EXPECT_EQ(run.words.suspend_flag.load() & 1, 1);
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kPause), 1);
  run.send({WM_KEYUP, VK_PAUSE});
  EXPECT_EQ(run.keyboard.is_key_held(key_code::kPause), 0);
  // Sends key-down, character and key-up. The stop has to end, yet the character that follows the
  // key-down must stay out of the buffer too.
  run.send(key('A', 'a'));
  EXPECT_EQ(run.words.suspend_flag.load() & 1, 0);
  EXPECT_TRUE(run.typed().empty());
}

TEST(Win32Keys, CtrlBreakEndsTheProgramAndItsReleaseIsBreakWhateverItsKey) {
  for (const uint32_t released : {VK_CANCEL, VK_PAUSE}) {  // wine releases it as Pause
    // A fresh run for each release key, since end_requested would still be set from the first
    // pass.
    KeyRun run;
    run.send({WM_KEYDOWN, VK_CANCEL, lctrl});
    EXPECT_EQ(run.words.end_requested.load(), 1);
    EXPECT_EQ(run.keyboard.is_key_held(key_code::kBreak), 1);
    run.send({WM_KEYUP, released, none});  // Ctrl went up first
    EXPECT_EQ(run.keyboard.is_key_held(key_code::kBreak), 0) << released;
    EXPECT_EQ(run.keyboard.is_key_held(key_code::kPause), 0) << released;
    // A release that arrives as VK_PAUSE must not be taken for the Pause key, which would stop the
    // program.
    EXPECT_EQ(run.words.suspend_flag.load(), 0) << released;
  }
}

TEST(Win32MessageBoxAnswers, CancelAndFailureAnswerAQuestionNo) {
  struct Case {
    int answer;
    uint32_t flags;
    int counted;
  };
  const uint32_t question = box::system_modal | box::yes_no;
  // MessageBox returns 0 when it fails. The yes_no flag decides what that counts as: No for a
  // question, OK for a box without it, even when system_modal is set.
  for (const Case& c : {Case{IDYES, question, box::id_yes}, Case{IDNO, question, box::id_no},
                        Case{IDCANCEL, question, box::id_no}, Case{0, question, box::id_no},
                        Case{IDOK, box::ok, box::id_ok}, Case{0, box::system_modal, box::id_ok}}) {
    EXPECT_EQ(box_answer(c.answer, c.flags), c.counted) << c.answer << " " << c.flags;
  }
}

}  // namespace
}  // namespace stl2wrl
