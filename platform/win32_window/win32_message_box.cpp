#include "platform/win32_window/win32_message_box.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace stl2wrl {
namespace {

bool is_yes_no(uint32_t flags) {
  return (flags & box::button_mask) == box::yes_no;
}

}  // namespace

int box_answer(int answer, uint32_t flags) {
  if (!is_yes_no(flags)) return answer == 0 ? box::id_ok : answer;
  // Windows gives a Yes/No box no Escape; wine closes it with Cancel, which
  // the caller would take for Yes. No is what Escape means in every other box.
  if (answer == 0 || answer == IDCANCEL) return box::id_no;
  return answer;
}

int Win32MessageBoxes::show(std::string_view text, std::string_view title, uint32_t flags) {
  const std::string message(text);  // MessageBoxA wants terminated texts
  const std::string caption(title);
  const int answer = MessageBoxA(nullptr, message.c_str(), caption.c_str(), flags);
  if (answer == 0) std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
  return box_answer(answer, flags);
}

MessageBoxBackend& dialog_boxes() {
  static Win32MessageBoxes boxes;
  return boxes;
}

}  // namespace stl2wrl
