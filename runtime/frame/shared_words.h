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

  // Lets a test end a parked program thread; production never sets it.
  std::atomic<bool> release_parked{false};
};

}  // namespace stl2wrl
