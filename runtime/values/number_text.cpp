#include "runtime/values/number_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace stl2wrl {
namespace {

// Digits are built eight to a 64-bit word, first digit in the lowest byte, and
// stored with one write; the layouts below rely on that byte order. Bytes
// written past a text's length stay within its capacity and are scratch.
static_assert(std::endian::native == std::endian::little);

constexpr int kBitsPerByte = 8;
constexpr int kWordBytes = 8;
constexpr int kExponentTextLength = 4;  // E, sign, two digits
// The longest write: the sign, a word of digits and an exponent text after it.
static_assert(1 + kWordBytes + kExponentTextLength <= kSingleTextCapacity);
constexpr uint64_t kZeroCharacters = 0x3030'3030'3030'3030;  // '0' in every byte
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// A single carries about seven decimal digits of precision; texts show no more.
constexpr int kSignificantDigits = 7;
constexpr uint32_t kLowestSevenDigits = 1'000'000;
constexpr uint32_t kPastSevenDigits = 10'000'000;

// Fixed form holds values below 10^7 whose last significant digit is at most
// seven places after the point (exponent - count >= -8); the rest take the
// exponent form.
constexpr int kLargestFixedExponent = 6;
constexpr int kFixedPlacesLimit = -8;
constexpr int kLowestFixedExponent = kFixedPlacesLimit + 1;  // one digit, seven places

// Decimal exponents of finite nonzero singles, 1.4E-45 .. 3.4E+38.
constexpr int kLowestExponent = -45;
constexpr int kHighestExponent = 38;

// Scaling by a power of ten costs two roundings of at most 2^-52 each (in any
// rounding mode), so the scaled value (below 1e7) is off by less than 5e-9.
// Inside this band around a half the product cannot tell the rounding
// direction, and exact ties live there; such values take the exact path. The
// band is wide for safety: it is still met by only about one value in five
// million.
constexpr double kTieBand = 1e-7;

// Added to a product below 2^52 it leaves no bits for a fraction: the sum is
// the product rounded to a whole number, and its low bits are that number.
constexpr double kWholeRoundingBias = 0x1p52;

// 10^-37 .. 10^44: the bounds between the decimal exponents of normal singles
// (10^-37 .. 10^39), and the scales that bring each of them into [1e6, 1e7)
// (10^-32 .. 10^44). The literals are correctly rounded by the compiler.
constexpr int kLowestPower = -37;
constexpr double kPowersOfTen[] = {
    1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26,
    1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
    1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,
    1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,
    1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,
    1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,
    1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44};
constexpr int kPowerCount = static_cast<int>(sizeof kPowersOfTen / sizeof kPowersOfTen[0]);

constexpr uint32_t kSignBit = 0x8000'0000u;
constexpr int kFractionBits = 23;  // stored significand bits of a single
constexpr int kExponentBias = 127;
constexpr uint32_t kLowestNormalBits = 0x0080'0000u;  // below: zeros and subnormals
constexpr uint32_t kInfinityBits = 0x7F80'0000u;      // and above: infinities and NaNs
constexpr uint32_t kOneBits = std::bit_cast<uint32_t>(1.0f);
constexpr uint32_t kPastSevenDigitBits =  // singles below 10^7
    std::bit_cast<uint32_t>(static_cast<float>(kPastSevenDigits));

// What the exponent field of a single tells before any arithmetic.
struct ExponentFacts {
  // The stored significand bits below the binary point: a value is whole when
  // none is set. All bits where the value is below one or at least 2^24 (past
  // 10^7), which the whole-number path leaves alone; none for the fields of
  // zeros, subnormals, infinities and NaNs, so that these leave the common
  // path at the same test.
  uint32_t fraction_mask;
  // floor(log10(2^(field - bias))) for a normal single: the decimal exponent
  // or one less.
  int32_t decimal_floor;
};

// The multiply and shift stand for log10(2), exact far beyond these binary
// exponents.
constexpr int kLog10Of2Times2To18 = 78913;
constexpr int kLog10Of2Shift = 18;
constexpr int kExponentFields = 256;
constexpr int kWholeFields = kFractionBits + 1;  // 1 <= value < 2^24

constexpr auto kExponentFactsByField = [] {
  std::array<ExponentFacts, kExponentFields> facts{};  // fields 0 and 255 all zero
  for (int field = 1; field < kExponentFields - 1; ++field) {
    const int binary_exponent = field - kExponentBias;
    const bool whole_field = binary_exponent >= 0 && binary_exponent < kWholeFields;
    facts[static_cast<std::size_t>(field)] = {
        whole_field ? (uint32_t{1} << (kFractionBits - binary_exponent)) - 1 : ~uint32_t{0},
        (binary_exponent * kLog10Of2Times2To18) >> kLog10Of2Shift};
  }
  return facts;
}();

// "00" .. "99": integers are written two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The least value of each decimal length 1 .. 10, but zero for length 1 so
// that zero itself takes one digit.
constexpr uint32_t kLengthBounds[] = {0,       10,        100,        1'000,       10'000,
                                      100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};
// floor(bit_width * log10(2)) as a multiply and shift: the decimal length is
// this or one more.
constexpr int kLog10Of2Times2To12 = 1233;
constexpr int kLog10Of2ShortShift = 12;

constexpr uint64_t low_bytes(int count) {  // 0 <= count < 8
  return (uint64_t{1} << (count * kBitsPerByte)) - 1;
}

// How the word of seven digit values becomes the text after the sign: the
// digits under `moved` move up to open a gap, the others stay, and `fill`
// turns the result into characters: the point (with zeros after it) in the
// gap, '0' added to every digit. Moving the digits m up s bits is adding
// m * (2^s - 1), the `mover`. The exponent text goes at `exponent_at`; a
// fixed-form layout puts it past the end, where it is scratch.
struct Layout {
  uint64_t moved;
  uint64_t mover;
  uint64_t fill;
  uint8_t exponent_at;
  uint8_t length;  // of the whole text, sign included
};

// '0' in every byte but a point in byte `point`.
constexpr uint64_t zeros_with_point(int point) {
  const int at = point * kBitsPerByte;
  return (kZeroCharacters & ~(uint64_t{0xFF} << at)) | uint64_t{'.'} << at;
}

constexpr uint64_t mover(int bytes) {  // 0 < bytes < 8
  return (uint64_t{1} << (bytes * kBitsPerByte)) - 1;
}

constexpr Layout fixed_layout(int e, int count) {
  if (e >= 0) {  // ddd.dddd: the point after the first e + 1 digits
    const int whole_digits = e + 1;
    const int length = 1 + (count > whole_digits ? count + 1 : whole_digits);
    return {~low_bytes(whole_digits), mover(1), zeros_with_point(whole_digits),
            static_cast<uint8_t>(length), static_cast<uint8_t>(length)};
  }
  // .000ddd: the point and -e - 1 zeros before the digits.
  const int lead = -e;
  const int length = 1 + lead + count;
  return {~uint64_t{0}, mover(lead), zeros_with_point(0), static_cast<uint8_t>(length),
          static_cast<uint8_t>(length)};
}

constexpr Layout exponent_layout(int count) {
  // d.dddddd: the point after the first digit, unless it is the only one.
  const int mantissa_length = count > 1 ? count + 1 : 1;
  return {~low_bytes(1), mover(1), zeros_with_point(1), static_cast<uint8_t>(1 + mantissa_length),
          static_cast<uint8_t>(1 + mantissa_length + kExponentTextLength)};
}

// Layouts by exponent row and count of significant digits, row after row.
// Rows 0 .. 13 are the exponents -7 .. 6, the only ones the fixed form can
// take; the last row is the exponent form for every other exponent. Column c
// is for c + 1 digits; a row has room for eight so that rows start at
// multiples of eight.
constexpr int kFixedRows = kLargestFixedExponent - kLowestFixedExponent + 1;
constexpr unsigned kExponentFormRow = kFixedRows;
constexpr unsigned kCountColumns = 8;

constexpr auto kLayouts = [] {
  std::array<Layout, (kFixedRows + 1) * kCountColumns> layouts{};
  for (unsigned column = 0; column < kSignificantDigits; ++column) {
    const int count = static_cast<int>(column) + 1;
    for (int row = 0; row < kFixedRows; ++row) {
      const int e = row + kLowestFixedExponent;
      layouts[static_cast<unsigned>(row) * kCountColumns + column] =
          e - count >= kFixedPlacesLimit ? fixed_layout(e, count) : exponent_layout(count);
    }
    layouts[kExponentFormRow * kCountColumns + column] = exponent_layout(count);
  }
  return layouts;
}();

// What a decimal exponent brings to the text: the exponent form's ending,
// and the first of the layouts for it (its row in kLayouts).
struct ExponentForm {
  char text[kExponentTextLength];  // "E+dd" or "E-dd"
  uint32_t layouts;                // wide, so that an entry takes eight bytes
};
constexpr auto kExponentForms = [] {
  std::array<ExponentForm, kHighestExponent - kLowestExponent + 1> forms{};
  for (int e = kLowestExponent; e <= kHighestExponent; ++e) {
    const int magnitude = e < 0 ? -e : e;
    const bool fixed_row = e >= kLowestFixedExponent && e <= kLargestFixedExponent;
    const auto row = fixed_row ? static_cast<unsigned>(e - kLowestFixedExponent) : kExponentFormRow;
    forms[static_cast<std::size_t>(e - kLowestExponent)] = {
        {'E', e < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 10),
         static_cast<char>('0' + magnitude % 10)},
        row * kCountColumns};
  }
  return forms;
}();

// A value rounded to seven significant digits: digits * 10^(exponent - 6).
struct SevenDigits {
  uint32_t digits;   // kLowestSevenDigits .. kPastSevenDigits - 1
  int64_t exponent;  // decimal exponent of the first digit; wide, as it indexes tables
};

// 10^(6 - e) by the decimal exponent e of a normal single: the scale that
// brings it into [1e6, 1e7).
constexpr int kLowestNormalExponent = -38;
constexpr int kHighestNormalExponent = 38;
constexpr auto kScales = [] {
  std::array<double, kHighestNormalExponent - kLowestNormalExponent + 1> scales{};
  for (int e = kLowestNormalExponent; e <= kHighestNormalExponent; ++e) {
    scales[static_cast<std::size_t>(e - kLowestNormalExponent)] =
        kPowersOfTen[kSignificantDigits - 1 - e - kLowestPower];
  }
  return scales;
}();

void store_word(char* out, uint64_t word) {
  std::memcpy(out, &word, sizeof word);
}

// Division by a constant as a multiply by its reciprocal, scaled by 2^shift
// and rounded up, and a shift. n / 10^4 for n < 10^8: rounding up adds less
// than 10^-4 to the quotient, too little to carry it past the next whole
// number.
constexpr int kTenThousandthShift = 40;
constexpr uint64_t kTenThousandthScaled = (uint64_t{1} << kTenThousandthShift) / 10'000 + 1;
static_assert((kTenThousandthScaled * 10'000 - (uint64_t{1} << kTenThousandthShift)) * 100'000'000 <
              (uint64_t{1} << kTenThousandthShift));

// The smaller divisions, checked over every value they meet.
constexpr bool divides_exactly(uint64_t scaled, int shift, uint64_t divisor, uint64_t past) {
  for (uint64_t n = 0; n < past; ++n) {
    if (((n * scaled) >> shift) != n / divisor) return false;
  }
  return true;
}
constexpr int kHundredthShift = 20;
constexpr uint64_t kHundredthScaled = (uint64_t{1} << kHundredthShift) / 100 + 1;
static_assert(divides_exactly(kHundredthScaled, kHundredthShift, 100, 10'000));
constexpr int kTenthShift = 10;
constexpr uint64_t kTenthScaled = (uint64_t{1} << kTenthShift) / 10 + 1;
static_assert(divides_exactly(kTenthScaled, kTenthShift, 10, 100));

// The quotients in each lane after a split: below 100 in a 32-bit lane, below
// 10 in a 16-bit one.
constexpr uint64_t kHundredsInLanes = 0x0000'007F'0000'007F;
constexpr uint64_t kTensInLanes = 0x000F'000F'000F'000F;

// The eight decimal digits of n < 10^8, leading zeros included, as byte values
// 0..9 with the first digit in the lowest byte. The halves n / 10^4 and
// n % 10^4 go into 32-bit lanes, each lane splits into two 16-bit lanes by 100
// and each of those into two bytes by 10, all lanes of a word at once; no lane
// spills into the next. A split keeps the quotient q in the low half of a lane
// and moves the remainder to the high half: (lane << half) - q * ((divisor <<
// half) - 1), one multiply.
uint64_t digit_bytes(uint32_t n) {
  assert(n < 100'000'000);
  const uint64_t high = (n * kTenThousandthScaled) >> kTenThousandthShift;  // n / 10^4
  uint64_t lanes = (uint64_t{n} << 32) - high * ((uint64_t{10'000} << 32) - 1);
  const uint64_t hundreds = ((lanes * kHundredthScaled) >> kHundredthShift) & kHundredsInLanes;
  lanes = (lanes << 16) - hundreds * ((100 << 16) - 1);
  const uint64_t tens = ((lanes * kTenthScaled) >> kTenthShift) & kTensInLanes;
  return (lanes << kBitsPerByte) + tens * (0 - uint64_t{(10 << kBitsPerByte) - 1});
}

// Writes the decimal digits of `value`, no sign; returns how many.
int write_decimal(uint32_t value, char* out) {
  const int guess =
      (static_cast<int>(std::bit_width(value)) * kLog10Of2Times2To12) >> kLog10Of2ShortShift;
  const int length = guess + (value >= kLengthBounds[guess] ? 1 : 0);
  char* end = out + length;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
  return length;
}

// Rounds the magnitude of a normal single to seven significant digits by one
// scaling product. Returns false when the product lies too close to a half to
// be sure of the rounding.
bool round_by_scaling(uint32_t magnitude_bits, int64_t decimal_floor, SevenDigits& result) {
  const double magnitude = std::bit_cast<float>(magnitude_bits);
  // The decimal exponent is this or one more, and the next power of ten tells
  // which. Where that power's double sits a hair off its true value, a single
  // in between scales to just below 1e6 or to 1e7, and the rounding below
  // still gives the right digits.
  int64_t exponent = decimal_floor;
  assert(exponent + 1 - kLowestPower < kPowerCount);
  exponent += magnitude >= kPowersOfTen[exponent + 1 - kLowestPower] ? 1 : 0;
  assert(exponent >= kLowestNormalExponent && exponent <= kHighestNormalExponent);
  const double scaled = magnitude * kScales[exponent - kLowestNormalExponent];
  const double biased = scaled + kWholeRoundingBias;
  const double off_whole = scaled - (biased - kWholeRoundingBias);  // exact, within +-0.5
  if (std::fabs(off_whole) > 0.5 - kTieBand) return false;
  result.digits = static_cast<uint32_t>(std::bit_cast<uint64_t>(biased));
  result.exponent = exponent;
  if (result.digits >= kPastSevenDigits) {  // rounded up to the next power of ten
    result.digits = kLowestSevenDigits;
    ++result.exponent;
  }
  assert(result.digits >= kLowestSevenDigits && result.digits < kPastSevenDigits);
  return true;
}

// Rounds exactly, ties to even on the exact binary value, as the C library's
// "%.6E" does.
SevenDigits round_exactly(float magnitude) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, double{magnitude},
                                 std::chars_format::scientific, kSignificantDigits - 1)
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

// Writes the rounded value after the sign: fixed form when it is below 10^7
// and needs at most seven places after the point, exponent form otherwise.
// Inlined into both callers: on the hot one it is most of the work.
[[gnu::always_inline]] inline int lay_out(SevenDigits value, char* out) {
  // The seven digits in bytes 0..6, the first never zero: the highest nonzero
  // byte holds the last significant digit.
  const uint64_t digits = digit_bytes(value.digits) >> kBitsPerByte;
  const auto last_digit = static_cast<unsigned>(std::bit_width(digits | 1) - 1) / kBitsPerByte;
  assert(value.exponent >= kLowestExponent && value.exponent <= kHighestExponent);
  const ExponentForm& form =
      kExponentForms[static_cast<std::size_t>(value.exponent - kLowestExponent)];
  const Layout& layout = kLayouts[form.layouts + last_digit];

  store_word(out + 1, (digits + (digits & layout.moved) * layout.mover) | layout.fill);
  // After the word: it may cover the word's scratch past the mantissa.
  std::memcpy(out + layout.exponent_at, form.text, kExponentTextLength);
  return layout.length;
}

// Writes a whole number 1 .. 10^7 - 1 after the sign as one word of digits
// with the leading zeros shifted out.
int write_whole(uint32_t whole, char* out) {
  assert(whole >= 1 && whole < kPastSevenDigits);
  const uint64_t digits = digit_bytes(whole);
  // The top bit is never a digit's; setting it spares the count a test for zero.
  const unsigned leading_zeros =
      static_cast<unsigned>(std::countr_zero(digits | kTopBit)) / kBitsPerByte;
  store_word(out + 1, (digits >> (leading_zeros * kBitsPerByte)) | kZeroCharacters);
  return static_cast<int>(1 + kWordBytes - leading_zeros);
}

// The values the scaling does not take, after the sign: zeros, subnormals,
// infinities, NaNs and products too near a half. Rare in the texts a program
// writes.
[[gnu::noinline]] int format_exactly(uint32_t magnitude_bits, char* out) {
  if (magnitude_bits == 0) {  // either zero
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  if (magnitude_bits >= kInfinityBits) {
    // The C library writes "inf" and "nan" here; the fixed form keeps them.
    std::memcpy(out + 1, magnitude_bits == kInfinityBits ? "inf" : "nan", 3);
    return 4;
  }
  return lay_out(round_exactly(std::bit_cast<float>(magnitude_bits)), out);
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
  out[0] = (bits & kSignBit) != 0 ? '-' : ' ';
  const uint32_t magnitude_bits = bits & ~kSignBit;

  const ExponentFacts& facts = kExponentFactsByField[magnitude_bits >> kFractionBits];
  if ((magnitude_bits & facts.fraction_mask) == 0) {
    // Whole numbers from one to below 10^7 (vertex numbers, round
    // coordinates) print as they are: all their digits are significant and
    // none is after the point. One unsigned comparison takes both bounds.
    if (magnitude_bits - kOneBits < kPastSevenDigitBits - kOneBits) {
      return write_whole(static_cast<uint32_t>(std::bit_cast<float>(magnitude_bits)), out);
    }
    if (magnitude_bits < kLowestNormalBits || magnitude_bits >= kInfinityBits) {
      return format_exactly(magnitude_bits, out);
    }
  }

  SevenDigits rounded;
  if (!round_by_scaling(magnitude_bits, facts.decimal_floor, rounded)) {
    return format_exactly(magnitude_bits, out);
  }
  return lay_out(rounded, out);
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
