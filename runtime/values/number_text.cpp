#include "runtime/values/number_text.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>

namespace stl2wrl {
namespace {

// A single carries about seven decimal digits of precision; texts show no more.
constexpr int kSignificantDigits = 7;
constexpr uint32_t kLowestSevenDigits = 1'000'000;
constexpr uint32_t kPastSevenDigits = 10'000'000;

// Fixed form holds values below 10^7 whose last significant digit is at most
// seven places after the point (exponent - count >= -8); the rest take the
// exponent form.
constexpr int kLargestFixedExponent = 6;
constexpr int kFixedPlacesLimit = -8;

// Scaling by a power of ten costs two roundings of at most 2^-53 each, so the
// scaled value (below 1e7) is off by less than 3e-9. Inside this band around a
// half the product cannot tell the rounding direction, and exact ties live
// there; such values take the exact path. The band is wide for safety: it is
// still met by only about one value in five million.
constexpr double kTieBand = 1e-7;

// 10^-33 .. 10^51: every finite nonzero single times one of these lands in
// [1e6, 1e7). The literals are correctly rounded by the compiler.
constexpr int kLowestScale = -33;
constexpr double kPowersOfTen[] = {
    1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,
    1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,
    1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51};
constexpr int kScaleCount = static_cast<int>(sizeof kPowersOfTen / sizeof kPowersOfTen[0]);

constexpr uint32_t kSignBit = 0x8000'0000u;
constexpr uint32_t kInfinityBits = 0x7F80'0000u;  // and above: infinities and NaNs

// A value rounded to seven significant digits: digits * 10^(exponent - 6).
struct SevenDigits {
  uint32_t digits;  // kLowestSevenDigits .. kPastSevenDigits - 1
  int exponent;     // decimal exponent of the first digit
};

double power_of_ten(int scale) {
  assert(scale >= kLowestScale && scale < kLowestScale + kScaleCount);
  return kPowersOfTen[scale - kLowestScale];
}

// Writes the decimal digits of `value`, no sign; returns how many.
int write_decimal(uint32_t value, char* out) {
  char reversed[10];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// Rounds the magnitude of a finite nonzero single to seven significant digits
// by one scaling product. Returns false when the product lies too close to a
// half to be sure of the rounding.
bool round_by_scaling(double magnitude, SevenDigits& result) {
  const int binary_exponent = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
  // floor(binary_exponent * log10(2)): the decimal exponent or one below it.
  int scale = kSignificantDigits - 1 - ((binary_exponent * 78913) >> 18);
  double scaled = magnitude * power_of_ten(scale);
  if (scaled >= kPastSevenDigits) {
    --scale;
    scaled = magnitude * power_of_ten(scale);
  }
  const auto whole = static_cast<uint32_t>(scaled);
  const double fraction = scaled - whole;  // exact
  if (fraction > 0.5 - kTieBand && fraction < 0.5 + kTieBand) return false;
  result.digits = whole + (fraction > 0.5 ? 1 : 0);
  result.exponent = kSignificantDigits - 1 - scale;
  if (result.digits == kPastSevenDigits) {  // rounded up to the next power of ten
    result.digits = kLowestSevenDigits;
    ++result.exponent;
  }
  assert(result.digits >= kLowestSevenDigits && result.digits < kPastSevenDigits);
  return true;
}

// Rounds exactly, ties to even on the exact binary value, as the C library's
// "%.6E" does.
SevenDigits round_exactly(double magnitude) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                 kSignificantDigits - 1)
                       .ptr;
  // Layout: d.dddddde±xx
  SevenDigits result{static_cast<uint32_t>(text[0] - '0'), 0};
  for (int i = 2; i <= kSignificantDigits; ++i) {
    result.digits = result.digits * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  for (const char* p = text + kSignificantDigits + 3; p < end; ++p) {
    result.exponent = result.exponent * 10 + (*p - '0');
  }
  if (text[kSignificantDigits + 2] == '-') result.exponent = -result.exponent;
  return result;
}

// Writes sign and the rounded value: fixed form when it is below 10^7 and
// needs at most seven places after the point, exponent form otherwise.
int lay_out(bool negative, SevenDigits value, char* out) {
  char digits[kSignificantDigits];
  uint32_t rest = value.digits;
  for (int i = kSignificantDigits - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  int count = kSignificantDigits;
  while (digits[count - 1] == '0') --count;  // the first digit is never zero

  const int e = value.exponent;
  int n = 0;
  out[n++] = negative ? '-' : ' ';
  if (e <= kLargestFixedExponent && e - count >= kFixedPlacesLimit) {
    if (e >= 0) {
      for (int i = 0; i <= e; ++i) out[n++] = digits[i];
      if (count > e + 1) out[n++] = '.';
      for (int i = e + 1; i < count; ++i) out[n++] = digits[i];
    } else {
      out[n++] = '.';
      for (int i = -1; i > e; --i) out[n++] = '0';
      for (int i = 0; i < count; ++i) out[n++] = digits[i];
    }
    return n;
  }

  out[n++] = digits[0];
  if (count > 1) out[n++] = '.';
  for (int i = 1; i < count; ++i) out[n++] = digits[i];
  out[n++] = 'E';
  out[n++] = e < 0 ? '-' : '+';
  const int magnitude = e < 0 ? -e : e;
  if (magnitude >= 100) out[n++] = static_cast<char>('0' + magnitude / 100);
  out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  out[n++] = static_cast<char>('0' + magnitude % 10);
  return n;
}

// Writes a space or "-" and the digits of `magnitude`, the "% i" layout.
int write_signed(bool negative, uint32_t magnitude, char* out) {
  out[0] = negative ? '-' : ' ';
  return 1 + write_decimal(magnitude, out + 1);
}

RtString* temporary_copy(StringStore& strings, const char* text, int length) {
  RtString* result = strings.new_string(length, true);
  std::memcpy(result->text, text, static_cast<std::size_t>(length));
  return result;
}

}  // namespace

int format_single(float value, char* out) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits & kSignBit) != 0;
  const uint32_t magnitude_bits = bits & ~kSignBit;

  if (magnitude_bits == 0) {  // either zero
    std::memcpy(out, " 0", 2);
    return 2;
  }
  if (magnitude_bits >= kInfinityBits) {
    // The C library writes "inf" and "nan" here; the fixed form keeps them.
    out[0] = negative ? '-' : ' ';
    std::memcpy(out + 1, magnitude_bits == kInfinityBits ? "inf" : "nan", 3);
    return 4;
  }

  const float magnitude = std::bit_cast<float>(magnitude_bits);
  if (magnitude < static_cast<float>(kPastSevenDigits)) {
    // Whole numbers below 10^7 (vertex numbers, round coordinates) print as
    // they are: all their digits are significant and none is after the point.
    const auto whole = static_cast<uint32_t>(magnitude);
    if (static_cast<float>(whole) == magnitude) return write_signed(negative, whole, out);
  }

  SevenDigits rounded;
  if (!round_by_scaling(magnitude, rounded)) rounded = round_exactly(magnitude);
  return lay_out(negative, rounded, out);
}

int format_int16(int16_t value, char* out) {
  return format_int32(value, out);
}

int format_int32(int32_t value, char* out) {
  // Unsigned negation keeps the most negative value representable.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return write_signed(value < 0, magnitude, out);
}

int format_uint8(uint8_t value, char* out) {
  out[0] = ' ';
  return 1 + write_decimal(value, out + 1);
}

RtString* single_to_text(StringStore& strings, float value) {
  char text[kSingleTextCapacity];
  return temporary_copy(strings, text, format_single(value, text));
}

RtString* int16_to_text(StringStore& strings, int16_t value) {
  char text[kInt16TextCapacity];
  return temporary_copy(strings, text, format_int16(value, text));
}

RtString* int32_to_text(StringStore& strings, int32_t value) {
  char text[kInt32TextCapacity];
  return temporary_copy(strings, text, format_int32(value, text));
}

RtString* uint8_to_text(StringStore& strings, uint8_t value) {
  char text[kUint8TextCapacity];
  return temporary_copy(strings, text, format_uint8(value, text));
}

}  // namespace stl2wrl
