/*
 * Makes arbitrary bytes printable on a terminal by writing control bytes as \xNN. Both public
 * functions walk the input once and ask safe_character_length about each position, so valid
 * multi-byte characters are copied whole. They differ on other bytes: terminal_safe escapes each
 * one, while terminal_inert escapes only control values.
 */
#include "runtime/values/terminal_text.h"

#include <cstdint>

namespace stl2wrl {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kCutMark = "...";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Bytes of the valid UTF-8 character at `at` that is safe to show as it is;
// 0 for a byte that must be escaped. Overlong forms, surrogates, code points
// past U+10FFFF and the C1 controls (U+0080-U+009F) are not safe.
std::size_t safe_character_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead >= kFirstPrintable && lead < kDelete) return 1;
  std::size_t length = 0;
  uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Comparing the remaining bytes keeps the loop below inside the text when a character is
  // truncated.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(byte)) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: C0 AF decodes to 0x2F, below the two-byte
  // minimum 0x80.
  constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = code >= kSmallest[length] && code <= 0x10FFFF &&
                     !(code >= 0xD800 && code <= 0xDFFF);
  const bool c1_control = code >= 0x80 && code <= 0x9F;
  return valid && !c1_control ? length : 0;
}

void append_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string terminal_safe(std::string_view text, std::size_t most) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = safe_character_length(text, at);
    // A rejected byte advances the scan by one, so a valid character right after it is still
    // recognised.
    const std::size_t step = length == 0 ? 1 : length;
    // The limit counts input bytes, not output, and 0 means no limit. With most = 4, "abc" plus a
    // two-byte character gives "abc...", since 3 + 2 > 4.
    if (most > 0 && at + step > most) {
      out += kCutMark;
      break;
    }
    // Doubling keeps a literal \x1b in the text distinct from an escaped byte.
    if (text[at] == '\\' && !kBackslashSeparatesFolders) {
      out += "\\\\";
    } else if (length == 0) {
      append_escape(out, static_cast<unsigned char>(text[at]));
    } else {
      out.append(text, at, length);
    }
    at += step;
  }
  return out;
}

std::string terminal_inert(std::string_view text) {
  constexpr unsigned char kFirstC1 = 0x80, kLastC1 = 0x9F;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // Continuation bytes can fall in 0x80-0x9F (C3 89), so whole characters must bypass the byte
    // test below.
    if (const std::size_t length = safe_character_length(text, at); length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at++]);
    if (byte < kFirstPrintable || byte == kDelete || (byte >= kFirstC1 && byte <= kLastC1))
      append_escape(out, byte);
    else
      out += char(byte);
  }
  return out;
}

}  // namespace stl2wrl
