#pragma once
// Text that came from outside (a file's bytes, a name on the command line)
// made safe to show on a terminal: control bytes, C1 bytes and broken UTF-8
// cannot clear a screen or set a title once they are escapes.

#include <cstddef>
#include <string>
#include <string_view>

namespace stl2wrl {

// Where a backslash separates folders (Windows), a name shows it as it is,
// as the user typed it; elsewhere it is "\\", so that an escape cannot be
// mistaken for text. The build decides, by the system it builds for.
inline constexpr bool kBackslashSeparatesFolders = STL2WRL_BACKSLASH_SEPARATES_FOLDERS;

// A quoted word longer than this is cut: enough to recognise it, short
// enough to keep a message on one line.
inline constexpr std::size_t kQuotedWordBytes = 40;

// `text` with every byte below 0x20, 0x7F, every byte of 0x80-0x9F standing
// alone and every byte that is not part of a valid UTF-8 sequence written as
// "\xNN", and a backslash as "\\" unless kBackslashSeparatesFolders; valid
// UTF-8 of U+00A0 and above passes as it is. With `most` above 0, text past that many input bytes
// is dropped (never inside a character) and "..." marks the cut.
std::string terminal_safe(std::string_view text, std::size_t most = 0);

// Only what would act on a terminal escaped as "\xNN": bytes below 0x20,
// 0x7F, and bytes of 0x80-0x9F that are not inside a UTF-8 character
// terminal_safe passes (alone, a terminal of 8-bit controls takes them as
// one; after 0xC2, a UTF-8 terminal does). Every other byte, a backslash
// and bytes that are no UTF-8 included, passes as it is: for text whose
// bytes mean glyphs of their own, such as a screen of code page 437.
std::string terminal_inert(std::string_view text);

}  // namespace stl2wrl
