// The console across threads, as the process runs it: the window thread types,
// the display thread polls locks and reads the display page, the program
// thread waits in line input. Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/console/key_callbacks.h"
#include "runtime/console/keyboard.h"
#include "runtime/console/line_input.h"
#include "tests/runtime/console/console_test_support.h"

namespace stl2wrl {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;

// Members are built in declaration order, whatever the initialiser list says, so the sink, the low
// memory, the words and the requests must stay above the objects whose constructors take them.
struct Console {
  Console()
      : strings(errors, low),
        screen(errors, low),
        keyboard(low, words, presentation),
        input(errors, strings, screen, low, words) {
    // The display thread dereferences display_text_page() without a check, so the mode is set
    // here, before a test can start that thread.
    screen.set_text_mode();
  }

  RecordingSink errors;
  LowMemoryImage low;
  ConsoleWords words;
  PresentationRequests presentation;
  StringStore strings;
  TextScreen screen;
  Keyboard keyboard;
  LineInput input;
};

// What the renderer does with the display page: read every cell and the cursor.
void read_display_page_until(const Console& console, const std::atomic<bool>& done) {
  // Unsigned, so that the sum may wrap over many passes without undefined behaviour. It also gives
  // the reads a use.
  unsigned checksum = 0;
  while (!done.load()) {
    // Fetched again on every pass, so the loop follows the screen if the display page changes.
    const TextPage& page = *console.screen.display_text_page();
    for (int i = 0; i < page.width * page.height * 2; ++i)
      checksum += load_cell_byte(page.cells + i);
    checksum += page.cursor_column.load() + page.cursor_row.load() + page.pending_wrap.load();
    std::this_thread::sleep_for(1ms);
  }
  // Zero would mean that no pass ran: done is tested before the first read, so the caller must
  // leave time before setting it.
  EXPECT_NE(checksum, 0u);
}

// The keys trace as "abx", then Backspace gives "ab", then "abc", and Enter ends the input. The
// page is read all the while by a second thread, as the renderer would.
TEST(ConsoleThreads, LineInputTakesKeysTypedOnTheWindowThread) {
  Console console;
  RtString* name = console.strings.new_string(0, false);
  std::atomic<bool> done{false};
  std::thread display([&] { read_display_page_until(console, done); });
  std::thread window([&] {
    for (unsigned char c : {'a', 'b', 'x', '\b', 'c', '\r'}) {
      // The gaps spread the six keys over at least 18 ms, so line input can find the buffer empty
      // between them and has to wait.
      std::this_thread::sleep_for(3ms);
      on_keyboard(console.keyboard, c, 0);
    }
  });
  const InputTarget target{InputTarget::kStringVariable, name};
  // Runs on the test's own thread and returns once the carriage return has been taken.
  console.input.line_input({&target, 1}, true);
  window.join();
  // Must come before display.join(), because that thread loops until it sees the flag.
  done.store(true);
  display.join();
  EXPECT_EQ(std::string(view(*name)), "abc");
  const TextPage& page = *console.screen.display_text_page();
  EXPECT_EQ(testing::row_text(page, 1), testing::padded_row("abc"));
  // Enter has moved the cursor to the start of the second row.
  EXPECT_EQ(testing::cursor_of(page), (testing::Cursor{2, 1}));
}

// No key is typed here, so the stop flag is what has to end the wait.
TEST(ConsoleThreads, StopFlagFromAnotherThreadEndsTheWait) {
  Console console;
  RtString* name = console.strings.new_string(0, false);
  std::thread supervisor([&] {
    std::this_thread::sleep_for(30ms);
    console.words.stop_flag.store(1);
  });
  const InputTarget target{InputTarget::kStringVariable, name};
  const auto started = std::chrono::steady_clock::now();
  console.input.line_input({&target, 1}, true);
  supervisor.join();
  // The bound is far above the 30 ms delay to allow for a loaded machine. It is checked once
  // line_input has returned.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // Line input sees the flag but leaves it set for others to read.
  EXPECT_EQ(console.words.stop_flag.load(), 1);
}

TEST(ConsoleThreads, EveryKeyCrossesTheRingInOrder) {
  LowMemoryImage low;
  ConsoleWords words;
  PresentationRequests presentation;
  Keyboard keyboard(low, words, presentation);
  KeyBuffer reader(low);
  // Below 65536, so the low and high byte of the index make a different entry for each key: key
  // 300 is character 44, scan 1.
  constexpr int kKeys = 20000;
  std::thread writer([&] {
    for (int i = 0; i < kKeys; ++i) {
      // A refused put stores nothing, so the same key is tried again and none is lost.
      while (!keyboard.key_buffer_put(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8))) {
        std::this_thread::yield();  // full: wait for the reader
      }
    }
  });
  int received = 0;
  while (received < kKeys) {
    KeyEntry entry;
    if (!reader.take(entry)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(entry,
              (KeyEntry{static_cast<uint8_t>(received), static_cast<uint8_t>(received >> 8)}));
    ++received;
  }
  writer.join();
  // With the writer finished, an entry still waiting would be one too many.
  EXPECT_TRUE(reader.empty());
}

// One thread changes held keys while the other changes lock states. The final values are known
// because each round releases what it pressed and the last poll decides the locks.
TEST(ConsoleThreads, KeyOperationsFromTwoThreadsAreSerialised) {
  LowMemoryImage low;
  ConsoleWords words;
  PresentationRequests presentation;
  Keyboard keyboard(low, words, presentation);
  constexpr int kRounds = 3000;
  std::thread window([&] {
    for (int i = 0; i < kRounds; ++i) {
      on_special(keyboard, 112);  // left Shift
      on_keyboard(keyboard, 'A', kModifierShift);
      on_keyboard_up(keyboard, 'A', kModifierShift);
      on_special_up(keyboard, 112);
    }
  });
  std::thread display([&] {
    for (int i = 0; i < kRounds; ++i) keyboard.poll_lock_keys(i % 2 == 0, i % 3 == 0, false);
  });
  window.join();
  display.join();
  EXPECT_EQ(keyboard.is_key_held(key_code::kLeftShift), 0);
  EXPECT_EQ(keyboard.is_key_held('A'), 0);
  // The last index is 2999, which neither 2 nor 3 divides, so both locks must end off.
  const int last = kRounds - 1;
  EXPECT_EQ(keyboard.is_key_held(key_code::kScrollLockState), last % 2 == 0 ? 1 : 0);
  EXPECT_EQ(keyboard.is_key_held(key_code::kCapsLockState), last % 3 == 0 ? 1 : 0);
}

}  // namespace
}  // namespace stl2wrl
