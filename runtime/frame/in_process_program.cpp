#include "runtime/frame/in_process_program.h"

#include <chrono>
#include <thread>

namespace stl2wrl {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kEnterKey = '\r';
constexpr auto kFullBufferWait = 1ms;  // a person types slower; the program drains it quickly

}  // namespace

void RecordingEnder::end_process_now(EndReason reason) {
  reason_.store(reason);
  ended_.store(true);
  throw ProcessEnded{reason};
}

InProcessProgram::InProcessProgram(ProgramEntry program, MessageBoxBackend& boxes,
                                   ProcessEnder& ender)
    : rt_(HostSeams{boxes, ender}), process_(rt_, std::move(program), ProcessOptions{false, {}}) {}

// A close request ends the display thread; the stop parks the program
// thread, and the release lets it leave so that both can be joined.
InProcessProgram::~InProcessProgram() {
  rt_.words.exit_request.fetch_or(1);
  rt_.words.release_parked.store(true);
}

void InProcessProgram::start() {
  process_.synchronise_clocks();
  process_.start_threads();
}

void InProcessProgram::type(std::string_view keys) {
  for (char c : keys) type_key(static_cast<uint8_t>(c));
}

void InProcessProgram::type_line(std::string_view keys) {
  type(keys);
  type_key(kEnterKey);
}

bool InProcessProgram::key_buffer_empty() {
  return KeyBuffer(rt_.low_memory).empty();
}

std::string InProcessProgram::row(int number) const {
  std::string text = page_row_text(*rt_.screen.display_text_page(), number);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void InProcessProgram::type_key(uint8_t character) {
  KeyBuffer buffer(rt_.low_memory);
  while (buffer.full()) std::this_thread::sleep_for(kFullBufferWait);
  rt_.keyboard.key_down(character);
  rt_.keyboard.key_up(character);
}

}  // namespace stl2wrl
