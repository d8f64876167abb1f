#pragma once
// Names cross into Windows here, and only here: the program keeps its text
// in UTF-8 and the system's wide functions take UTF-16. Bytes that are not
// UTF-8 (a name typed in the window, which reads keys in the ANSI code page)
// are read in the ANSI code page, as the system's "A" functions read them.

#include <string>
#include <string_view>

namespace stl2wrl::win32 {

// `text` in UTF-16: as UTF-8 when it is valid UTF-8, else in the ANSI code page.
std::wstring wide_text(std::string_view text);

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_text(std::wstring_view text);

// A file name as CreateFileW takes it: '/' turned into '\', and a name whose
// whole path reaches the old limit of 260 characters made absolute and given
// the "\\?\" form, which has no such limit. Shorter names stay as written, so
// that devices ("NUL", "CON") and everything else keep their old meaning.
std::wstring wide_file_name(std::string_view name);

}  // namespace stl2wrl::win32
