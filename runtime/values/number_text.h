#pragma once
// Number text: the texts that print statements write for numbers. A
// non-negative number starts with a space where a minus sign would stand.

#include <cstdint>

#include "runtime/values/string_store.h"

namespace stl2wrl {

// Longest texts, in bytes.
constexpr int kSingleTextCapacity = 16;
constexpr int kInt16TextCapacity = 6;
constexpr int kInt32TextCapacity = 11;
constexpr int kUint8TextCapacity = 4;

// Pure formatters: write the text into `out` (at least the capacity above)
// and return its length.
int format_single(float value, char* out);
int format_int16(int16_t value, char* out);
int format_int32(int32_t value, char* out);
int format_uint8(uint8_t value, char* out);

// The runtime operations: each returns a new temporary string.
RtString* single_to_text(StringStore& strings, float value);
RtString* int16_to_text(StringStore& strings, int16_t value);
RtString* int32_to_text(StringStore& strings, int32_t value);
RtString* uint8_to_text(StringStore& strings, uint8_t value);

}  // namespace stl2wrl
