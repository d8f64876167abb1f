#include "runtime/frame/program_end.h"

#include "runtime/frame/runtime.h"

namespace stl2wrl {
namespace {

constexpr int32_t kClosingPollMilliseconds = 100;

// Takes one key as a temporary string; true when a key was waiting.
bool key_waiting(Runtime& rt, uint32_t mark) {
  const bool waiting = rt.input.take_key()->length != 0;
  rt.strings.release_temporaries(mark);
  return waiting;
}

}  // namespace

void end_program(Runtime& rt) {
  rt.files.file_close(0, false);
  rt.screen.select_write_page(rt.screen.display_page());
  const int32_t rows = rt.screen.display_text_page()->height;
  rt.screen.set_view_rows(rows, rows);
  rt.screen.print_string(rt.strings.shared_empty_string(), true);  // blanks the bottom row
  rt.screen.print_string(rt.strings.literal_cstring("Press any key to continue"), false);
  const uint32_t mark = rt.strings.temporaries_mark();

  // Keys typed while the run was busy do not count.
  while (key_waiting(rt, mark)) rt.sleep(0);

  rt.words.auto_display.store(1);
  do {
    rt.sleep(kClosingPollMilliseconds);
    if (rt.words.stop_flag.load() != 0) rt.errors.stop_program_thread();
  } while (!key_waiting(rt, mark));

  rt.words.end_requested.store(1);
  rt.pacing.wake();  // a display thread that can be woken need not finish its pass
  rt.errors.stop_program_thread();
}

}  // namespace stl2wrl
