#pragma once
// The writers' number texts: the program's seven digits, or the shortest
// text that reads back as the very same float.

#include "runtime/values/number_text.h"

namespace stl2wrl::pipeline {

// Room for the longest shortest-round-trip text of a float and its sign or space.
constexpr int kExactTextCapacity = 16;

// The shortest text that reads back (strtof, from_chars, a VRML reader) as
// the very same float; non-negative numbers start with a space and a
// fraction has no 0 before its point, as the program's do. Infinities and
// NaNs have no such text: they get the program's. Returns the length;
// nothing is terminated.
int format_exact(float value, char* out);

// The number's text in one of the two, at `out`; returns its length.
inline int format_number(float value, bool exact, char* out) {
  return exact ? format_exact(value, out) : format_single(value, out);
}

}  // namespace stl2wrl::pipeline
