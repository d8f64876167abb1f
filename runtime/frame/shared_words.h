#pragma once
// The words shared between the program, window, display and timer threads:
// the console's own (console_words.h) and those only the frame uses.

#include <atomic>
#include <cstdint>

#include "runtime/console/console_words.h"

namespace stl2wrl {

struct ErrorState {
  // Program thread writes; the display thread reads it at the end of the process.
  std::atomic<uint32_t> pending_error{0};
  std::atomic<uint32_t> error_line{0};  // program thread only
};

struct SharedWords : ConsoleWords {
  ErrorState errors;

  // Bit 0: program thread parked; bit 1: timer thread ended. Set with fetch_or.
  std::atomic<uint32_t> shutdown_handshake{0};

  // The display thread asks every few dozen milliseconds, before event_flag;
  // the program thread's next statement check hands the files' writes over.
  std::atomic<uint32_t> flush_request{0};
  // SIGINT, SIGTERM or SIGHUP, stored by the signal handler before event_flag;
  // the display thread then ends the process in order. 0 while none came.
  std::atomic<int32_t> stop_signal{0};
  static_assert(std::atomic<int32_t>::is_always_lock_free, "a signal handler stores it");

  // Lets a test end a parked program thread; production never sets it.
  std::atomic<bool> release_parked{false};
};

}  // namespace stl2wrl
