// Outside text shown on a terminal: nothing in it may act as a control.

#include <gtest/gtest.h>

#include <string>

#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// One table row: `text` and, for `terminal_safe`, `most` go in, and the result must equal `shown`
// byte for byte. `name` only labels a failure.
struct Case {
  const char* name;
  // A `std::string` rather than a `const char*`, so that a row can hold a NUL by giving its
  // length, as the NUL and DEL rows do.
  std::string text;
  // Limit in input bytes, with 0 for no cut.
  std::size_t most;
  std::string shown;
};

TEST(TerminalSafe, EscapesEverythingThatCouldActOnATerminal) {
  // Literals such as "\x9b" "2J" are split because a hex escape would otherwise take the 2 as a
  // further digit. With a limit of 5, the six bytes of "abcd\xc3\xa9" would be cut between \xc3
  // and \xa9, so both go and "abcd..." is left.
  const Case cases[] = {
      {"plain ASCII", "facet normal", 0, "facet normal"},
      {"escape sequence", "\x1b]0;owned\x07", 0, "\\x1b]0;owned\\x07"},
      {"clear screen", "\x1b[2J", 0, "\\x1b[2J"},
      {"line breaks", "a\r\nb\tc", 0, "a\\x0d\\x0ab\\x09c"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), 0, "a\\x00b\\x7f"},
      {"backslash: a separator, or doubled", "C:\\x", 0,
       kBackslashSeparatesFolders ? "C:\\x" : "C:\\\\x"},
      {"valid UTF-8 passes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 0,
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 byte alone", "a\x9b" "2J", 0, "a\\x9b2J"},
      {"C1 control as UTF-8", "\xc2\x9b" "2J", 0, "\\xc2\\x9b2J"},
      {"overlong form", "\xc0\xaf", 0, "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", 0, "\\xed\\xa0\\x80"},
      {"cut character at the end", "ab\xe2\x82", 0, "ab\\xe2\\x82"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, "\\xf4\\x90\\x80\\x80"},
      {"cut after most bytes", "abcdefgh", 5, "abcde..."},
      {"exactly most bytes", "abcde", 5, "abcde"},
      {"no cut inside a character", "abcd\xc3\xa9", 5, "abcd..."},
      {"cut counts input bytes", "\x1b\x1b\x1b", 2, "\\x1b\\x1b..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_safe(c.text, c.most), c.shown) << c.name;
  }
}

TEST(TerminalSafe, NoControlByteSurvivesAnyInput) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string shown = terminal_safe(std::string(3, char(byte)));
    for (char c : shown) {
      // Where `char` is signed, bytes from 0x80 up are negative and would pass for values below
      // 0x20.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7f) << "byte " << byte;
    }
  }
}

// A screen of glyph codes: its box lines and accented letters are bytes of
// their own, not UTF-8, and must reach the terminal; only controls may not.
TEST(TerminalInert, EscapesControlsAndKeepsGlyphBytes) {
  // Unlike `terminal_safe`, bytes that form no valid UTF-8 stay as they are: of \xc2\x9b only the
  // \x9b is escaped.
  const Case cases[] = {
      {"plain ASCII and backslash", "A:\\IN.STL", 0, "A:\\IN.STL"},
      {"escape sequence", "\x1b]0;owned\x07", 0, "\\x1b]0;owned\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), 0, "a\\x00b\\x7f"},
      {"C1 byte alone", "a\x9b" "2J", 0, "a\\x9b2J"},
      {"C1 control as UTF-8", "\xc2\x9b" "2J", 0, "\xc2\\x9b2J"},
      {"glyph bytes that are no UTF-8", "\xc9\xcd\xbb \xb0\xdb", 0, "\xc9\xcd\xbb \xb0\xdb"},
      {"code page 437 letters in 0x80-0x9F", "\x81\x82\x9a", 0, "\\x81\\x82\\x9a"},
      {"valid UTF-8 passes", "caf\xc3\xa9 \xe2\x82\xac", 0, "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_inert(c.text), c.shown) << c.name;
  }
}

TEST(TerminalInert, NoControlSurvivesAnyPairOfBytes) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // Braces make a string of the two bytes; parentheses would take the first as a repeat count.
      const std::string shown = terminal_inert(std::string{char(first), char(second)});
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto u = static_cast<unsigned char>(shown[i]);
        // A byte in 0x80-0x9F is let through after one of 0xC0 or more, since it may continue a
        // character, as \x82 does in \xe2\x82\xac.
        const bool c1_alone = u >= 0x80 && u <= 0x9f &&
                              (i == 0 || static_cast<unsigned char>(shown[i - 1]) < 0xc0);
        // \xc2 is the exception: with 0x80-0x9F after it, the pair encodes U+0080 to U+009F, which
        // are controls, and `c1_alone` doesn't catch it.
        const bool c1_as_utf8 = u >= 0x80 && u <= 0x9f && i > 0 &&
                                static_cast<unsigned char>(shown[i - 1]) == 0xc2;
        EXPECT_FALSE(u < 0x20 || u == 0x7f || c1_alone || c1_as_utf8)
            << "bytes " << first << ", " << second;
      }
    }
  }
}

}  // namespace
}  // namespace stl2wrl
