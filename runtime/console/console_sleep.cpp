/*
 * Blocks the calling thread for a positive count, otherwise only yields.
 */
#include "runtime/console/console_sleep.h"

#include <chrono>
#include <thread>

namespace stl2wrl {

void sleep_milliseconds(int32_t milliseconds) {
  // Negative counts yield like 0, rather than reaching sleep_for.
  if (milliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace stl2wrl
