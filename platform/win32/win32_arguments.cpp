// The arguments of wmain in UTF-8 for the program's main (win32_entry.c).

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32_text.h"

// A list like the C runtime's argv, ending with a null pointer. It lives as
// long as the process. Memory that cannot be had ends the process as any
// other start-up failure of the C runtime does.
extern "C" char** stl2wrl_utf8_arguments(int argc, wchar_t** argv) {
  auto** utf8 = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
  if (utf8 == nullptr) std::abort();
  for (int i = 0; i < argc; ++i) {
    const std::string text = stl2wrl::win32::utf8_text(argv[i]);
    utf8[i] = static_cast<char*>(std::malloc(text.size() + 1));
    if (utf8[i] == nullptr) std::abort();
    std::memcpy(utf8[i], text.c_str(), text.size() + 1);
  }
  return utf8;
}
