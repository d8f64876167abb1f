#pragma once
// The cross-thread words the console reads and writes. The frame owns the
// objects (SharedWords derives from both) and adds the words only it uses.
// Every word is an atomic with sequentially consistent order: a requester
// sets its word before `event_flag`, and the statement check clears
// `event_flag` before it reads the others, so no request is lost between the two.

#include <atomic>
#include <cstdint>

namespace stl2wrl {

// Requests to the program thread from keys, the window and the display thread.
struct RequestWords {
  // Set by raise_error and the window side, cleared by the statement check.
  std::atomic<uint32_t> event_flag{0};
  // Window thread sets on the pause key, clears on the next key; program thread waits.
  std::atomic<uint8_t> suspend_flag{0};
  // Display thread sets when the process is to end; every waiting loop polls it.
  std::atomic<uint8_t> stop_flag{0};
  // Program thread (No, program end) or window thread (break key); display thread reads.
  std::atomic<uint8_t> end_requested{0};
  // Bit 0: close button; bit 1: Ctrl+Break while trapped. Window thread writes.
  std::atomic<uint32_t> exit_request{0};
  std::atomic<uint32_t> exit_trapped{0};  // never set by this system
};

// Presentation words: start-up sets display_started; the program thread sets
// auto_display; the display thread counts passes and takes screen_lock.
struct DisplayWords {
  std::atomic<uint32_t> display_started{0};
  std::atomic<uint32_t> screen_lock{0};
  std::atomic<uint32_t> display_pass_count{0};
  std::atomic<int32_t> auto_display{1};  // 1 automatic frames, 0 manual, -1 one frame asked
};

// Line input waits on both kinds.
struct ConsoleWords : RequestWords, DisplayWords {};

}  // namespace stl2wrl
