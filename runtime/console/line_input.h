#pragma once
// Line input: the user types a line on the write page, it is echoed, split
// into fields on commas and checked against the target variables while it is
// typed, and it lands in the targets on Enter. take_key is the one reader of
// the KeyBuffer.

#include <cstdint>
#include <span>

#include "runtime/console/console_sleep.h"
#include "runtime/console/key_buffer.h"
#include "runtime/console/key_wait_hook.h"
#include "runtime/console/text_screen.h"
#include "runtime/console/console_words.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/rt_string.h"
#include "runtime/values/string_store.h"

namespace stl2wrl {

struct InputTarget {
  static constexpr uint32_t kStringVariable = 0x40000000;
  uint32_t type = kStringVariable;
  RtString* target = nullptr;  // the variable itself; may be fixed-length
};

class LineInput {
 public:
  static constexpr int32_t kMaxLineLength = 255;
  static constexpr int32_t kKeyPollMilliseconds = 10;
  static constexpr int32_t kFrameWaitMilliseconds = 1;

  LineInput(ErrorSink& errors, StringStore& strings, TextScreen& screen, LowMemoryImage& low_memory,
            ConsoleWords& words, SleepFunction sleep = sleep_milliseconds);

  // The oldest key as a temporary string: one byte, or 0 and the scan code for
  // an extended key; empty when no key waits or an error is pending.
  RtString* take_key();

  // Told before every line input waits for keys; none by default.
  void set_key_wait_hook(KeyWaitHook* hook) { key_wait_hook_ = hook; }

  // Lets the user type one line into the targets (the prompt is already
  // printed). Returns at once, restoring nothing, when stop_flag is set.
  void line_input(std::span<const InputTarget> targets, bool newline);

 private:
  struct Call;
  enum class Next { validate, wait_for_key };

  bool start(Call& call);
  bool copy_pages(Call& call);
  bool validate(Call& call);
  bool assign_field(Call& call, std::size_t field, int32_t start, int32_t length);
  bool wait_for_key(Call& call);
  void append_key(Call& call);
  Next remove_last(Call& call);
  void rerender(Call& call);
  void finish(Call& call, bool newline);
  void release_call_strings(Call& call);

  ErrorSink& errors_;
  StringStore& strings_;
  TextScreen& screen_;
  ConsoleWords& words_;
  SleepFunction sleep_;
  KeyBuffer buffer_;
  KeyWaitHook* key_wait_hook_ = nullptr;
};

}  // namespace stl2wrl
