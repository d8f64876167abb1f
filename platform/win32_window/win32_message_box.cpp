#include "platform/win32_window/win32_message_box.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace stl2wrl {
namespace {

bool is_yes_no(uint32_t flags) {
  return (flags & box::button_mask) == box::yes_no;
}

// The box's texts in UTF-16 for MessageBoxW: UTF-8 as the program keeps
// names, else (a name typed in the window) the ANSI code page.
std::wstring wide(const std::string& text) {
  for (const auto& [code_page, flags] :
       {std::pair<UINT, DWORD>{CP_UTF8, MB_ERR_INVALID_CHARS}, std::pair<UINT, DWORD>{CP_ACP, 0}}) {
    const int length = MultiByteToWideChar(code_page, flags, text.c_str(), -1, nullptr, 0);
    if (length <= 0) continue;
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, flags, text.c_str(), -1, converted.data(), length);
    converted.pop_back();  // the terminating NUL
    return converted;
  }
  return {};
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
  const std::string message(text);
  const std::string caption(title);
  const int answer = MessageBoxW(nullptr, wide(message).c_str(), wide(caption).c_str(), flags);
  if (answer == 0) std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
  return box_answer(answer, flags);
}

MessageBoxBackend& dialog_boxes() {
  static Win32MessageBoxes boxes;
  return boxes;
}

}  // namespace stl2wrl
