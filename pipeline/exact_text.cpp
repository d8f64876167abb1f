#include "pipeline/exact_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace stl2wrl::pipeline {

static_assert(kExactTextCapacity >= stl2wrl::kSingleTextCapacity);

// The longest is 15: a sign, nine digits at most, the point and "e-38".
int format_exact(float value, char* out) {
  if (!std::isfinite(value)) return format_single(value, out);
  int start = 0;
  if (!std::signbit(value)) out[start++] = ' ';
  constexpr int kFirstDigit = 1;  // after the space or the minus
  // Without a precision, to_chars gives the shortest text that round-trips.
  const std::to_chars_result written = std::to_chars(out + start, out + kExactTextCapacity, value);
  int length = int(written.ptr - out);
  // ".5" as the program writes it, not "0.5": a byte less, and the same value.
  if (length > kFirstDigit + 1 && out[kFirstDigit] == '0' && out[kFirstDigit + 1] == '.') {
    std::memmove(out + kFirstDigit, out + kFirstDigit + 1, std::size_t(length - kFirstDigit - 1));
    --length;
  }
  return length;
}

}  // namespace stl2wrl::pipeline
