#pragma once
// Number text: the texts that print statements write for numbers. A
// non-negative number starts with a space where a minus sign would stand.

#include <charconv>
#include <cstdint>

#include "runtime/values/string_store.h"

namespace stl2wrl {

// Longest texts, in bytes.
constexpr int kSingleTextCapacity = 16;
constexpr int kInt16TextCapacity = 6;
constexpr int kInt32TextCapacity = 11;
constexpr int kUint8TextCapacity = 4;
constexpr int kInt64TextCapacity = 20;

// Pure formatters: write the text into `out` (at least the capacity above)
// and return its length.
int format_single(float value, char* out);
int format_int16(int16_t value, char* out);
int format_int32(int32_t value, char* out);
int format_uint8(uint8_t value, char* out);

// A whole number of any size in the layout of the integer texts: a space or
// "-", then every digit, never an exponent. Inline: face indices take it on
// every facet.
inline int format_int64(int64_t value, char* out) {
  // From 1 to below 10^7 a single holds the value exactly and its formatter
  // makes the same text quickest; the 32-bit one is next.
  constexpr int64_t kPastSevenDigits = 10'000'000;
  if (value >= 1 && value < kPastSevenDigits) return format_single(float(value), out);
  if (value == int32_t(value)) return format_int32(int32_t(value), out);
  out[0] = value < 0 ? '-' : ' ';
  // Unsigned negation keeps the most negative value representable.
  const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  return int(std::to_chars(out + 1, out + kInt64TextCapacity, magnitude).ptr - out);
}

// The runtime operations: each returns a new temporary string.
RtString* single_to_text(StringStore& strings, float value);
RtString* int16_to_text(StringStore& strings, int16_t value);
RtString* int32_to_text(StringStore& strings, int32_t value);
RtString* uint8_to_text(StringStore& strings, uint8_t value);

}  // namespace stl2wrl
