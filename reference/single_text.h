#pragma once
// The single-precision number text built step by step on the C library's
// "% .6E" and "% .nf" conversions. Slow, but each step is plain to check; the
// tests and the exhaustive checker hold the fast formatter against it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace stl2wrl::reference {

namespace detail {

// Reads up to three decimal digits; a missing digit ends the number.
inline int read_exponent_digits(const char* digits) {
  int value = 0;
  for (int i = 0; i < 3 && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    value = value * 10 + (digits[i] - '0');
  }
  return value;
}

}  // namespace detail

// Writes the text of `value` into `out` (16 bytes at least); returns its length.
inline int single_text(float value, char* out) {
  const double wide = value;  // exact
  // Zero-filled on every call: the "INF"/"NAN" renderings are shorter than the
  // positions the steps below read, and those must not see an earlier text.
  char work[32] = {};
  int length = std::snprintf(work, sizeof work, "% .6E", wide);
  if (length == 13) {  // two exponent digits: widen to three
    work[13] = work[12];
    work[12] = work[11];
    work[11] = '0';
    length = 14;
  }

  int count = 7;
  for (int i = 8; i >= 1; --i) {
    if (work[i] == '.') continue;
    if (work[i] != '0') break;
    --count;
  }
  if (count == 0) {
    std::memcpy(out, " 0", 2);
    return 2;
  }

  int exponent = detail::read_exponent_digits(work + 11);
  if (work[10] == '-') exponent = -exponent;

  if (exponent <= 6 && exponent - count >= -8) {
    const int decimals = std::max(0, count - exponent - 1);
    char format[] = "% .0f";
    format[3] = static_cast<char>('0' + decimals);
    char fixed[64];
    int fixed_length = std::snprintf(fixed, sizeof fixed, format, wide);
    // C libraries disagree on the sign of a NaN (mingw-w64's prints none);
    // the text shows the sign bit, as glibc's does.
    if (std::isnan(wide) && std::signbit(wide)) fixed[0] = '-';
    if (fixed[1] == '0') {  // below one: no zero before the point
      std::memmove(fixed + 1, fixed + 2, static_cast<std::size_t>(fixed_length - 1));
      --fixed_length;
    }
    std::memcpy(out, fixed, static_cast<std::size_t>(fixed_length));
    return fixed_length;
  }

  int n = 0;
  const int mantissa_end = count == 1 ? 1 : count + 1;
  for (int i = 0; i <= mantissa_end; ++i) out[n++] = work[i];
  out[n++] = work[9];
  out[n++] = work[10];
  const int magnitude = exponent < 0 ? -exponent : exponent;
  for (int i = magnitude <= 99 ? 12 : 11; i <= 13; ++i) out[n++] = work[i];
  return n;
}

}  // namespace stl2wrl::reference
