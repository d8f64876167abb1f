#pragma once
// Runs a program on the real program, timer and display threads inside the
// test process, and takes the end of the process as an event to look at.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/frame/process.h"

namespace stl2wrl::testing {

using namespace std::chrono_literals;

// Records the end and throws, so the ending thread returns and can be joined.
class RecordingEnder final : public ProcessEnder {
 public:
  [[noreturn]] void end_process_now(EndReason reason) override {
    reason_.store(reason);
    ended_.store(true);
    throw ProcessEnded{reason};
  }
  bool ended() const { return ended_.load(); }
  EndReason reason() const { return reason_.load(); }

 private:
  std::atomic<bool> ended_{false};
  std::atomic<EndReason> reason_{EndReason::orderly};
};

template <typename P>
bool wait_until(P predicate, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ProgramUnderTest {
 public:
  explicit ProgramUnderTest(ProgramEntry program)
      : rt(HostSeams{boxes, ender}), process(rt, std::move(program), ProcessOptions{false, {}}) {}

  // Ends whatever still runs: a close request ends the display thread, the
  // stop parks the program thread, and the release lets it leave.
  ~ProgramUnderTest() {
    rt.words.exit_request.fetch_or(1);
    rt.words.release_parked.store(true);
  }

  void start() {
    process.synchronise_clocks();
    process.start_threads();
  }

  // Types keys as a person would, waiting while the KeyBuffer is full.
  void type(const std::string& keys) {
    KeyBuffer buffer(rt.low_memory);
    for (char c : keys) {
      while (buffer.full()) std::this_thread::sleep_for(1ms);
      rt.keyboard.key_down(static_cast<uint8_t>(c));
      rt.keyboard.key_up(static_cast<uint8_t>(c));
    }
  }

  bool wait_for_end(std::chrono::milliseconds limit = 5000ms) {
    return wait_until([&] { return ender.ended(); }, limit);
  }

  // The text of a screen row (1-based), trailing spaces removed.
  std::string row(int number) const {
    std::string text = page_row_text(*rt.screen.display_text_page(), number);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  ScriptedMessageBoxes boxes{box::id_yes};
  RecordingEnder ender;
  Runtime rt;
  Process process;
};

}  // namespace stl2wrl::testing
