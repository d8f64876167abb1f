/*
 * Builds the runtime's stores on a host's seams, then ties them together through callbacks, so
 * errors raised in any store can reach the files and the host's pacing.
 */
#include "runtime/frame/runtime.h"

#include <chrono>
#include <thread>

namespace stl2wrl {
namespace {

class SteadyPacing final : public Pacing {
 public:
  // A 100 ms wait lasts at least 100 ms, even when `over` already holds.
  void wait(int32_t milliseconds, const std::function<bool()>& /*over*/) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  void wake() override {}
};

}  // namespace

Pacing& steady_pacing() {
  static SteadyPacing pacing;
  return pacing;
}

Runtime::Runtime(HostSeams seams)
    : lack_of_memory(seams.boxes, seams.ender),
      errors(words, seams.boxes, seams.ender),
      pool(errors),
      strings(errors, low_memory),
      files(errors, strings, pool, seams.files),
      screen(errors, low_memory, seams.sleep),
      keyboard(low_memory, words, presentation),
      input(errors, strings, screen, low_memory, words, seams.sleep),
      renderer(words, [this](std::string_view text) { errors.alert_text(text); }),
      ender(seams.ender),
      sleep(seams.sleep),
      pacing(seams.pacing) {
  // Until here a lack of memory shows its box directly; from here on it raises error 257 first.
  lack_of_memory.route_through(errors);
  screen.set_text_mode();
  // The error protocol is built before the files, so it gets them by callback; `this` stays valid
  // because a Runtime cannot be copied.
  errors.set_file_flush([this] { return files.flush_all(); });
  errors.set_stopped_notice([this] { pacing.wake(); });
  errors.set_wait([this](int32_t milliseconds, const std::function<bool()>& over) {
    pacing.wait(milliseconds, over);
  });
  input.set_key_wait_hook(&errors);
}

}  // namespace stl2wrl
