#include "runtime/values/number_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace stl2wrl {
namespace {

// Seven digits are built in a 64-bit word, first digit in the lowest byte, and
// stored with one write; the layouts below rely on that byte order. Bytes
// written past a text's length stay within its capacity and are scratch.
static_assert(std::endian::native == std::endian::little);

constexpr int kBitsPerByte = 8;
constexpr int kWordBytes = 8;
constexpr int kExponentTextLength = 4;  // E, sign, two digits
// The longest write: the sign, a word of digits and an exponent text after it.
static_assert(1 + kWordBytes + kExponentTextLength <= kSingleTextCapacity);
constexpr uint64_t kZeroCharacters = 0x3030'3030'3030'3030;  // '0' in every byte

// A single carries about seven decimal digits of precision; texts show no more.
constexpr int kSignificantDigits = 7;
[[maybe_unused]] constexpr uint32_t kLowestSevenDigits = 1'000'000;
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

// 10^-37 .. 10^44: the bounds between the decimal exponents of normal singles
// (10^-37 .. 10^39), and the scales that bring each of them to seven digits
// before the point (10^-32 .. 10^44). The literals are correctly rounded by the compiler.
constexpr int kLowestPower = -37;
constexpr double kPowersOfTen[] = {
    1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26,
    1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
    1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,
    1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,
    1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,
    1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,
    1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44};

constexpr uint32_t kSignBit = 0x8000'0000u;
constexpr int kFractionBits = 23;  // stored significand bits of a single
constexpr int kExponentBias = 127;
constexpr uint32_t kLowestNormalBits = 0x0080'0000u;  // below: zeros and subnormals
constexpr uint32_t kInfinityBits = 0x7F80'0000u;      // and above: infinities and NaNs
constexpr uint32_t kOneBits = std::bit_cast<uint32_t>(1.0f);
constexpr uint32_t kPastSevenDigitBits =  // singles below 10^7
    std::bit_cast<uint32_t>(static_cast<float>(kPastSevenDigits));
// The sign and the exponent field, the top nine bits of a single, index the
// tables of the common path.
constexpr int kSignedFields = 512;
constexpr int kPositiveFields = kSignedFields / 2;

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
  uint32_t digits;  // kLowestSevenDigits .. kPastSevenDigits - 1
  int exponent;     // decimal exponent of the first digit
};

void store_word(char* out, uint64_t word) {
  std::memcpy(out, &word, sizeof word);
}

// Seven digits are three groups: one digit, then two groups of three.
constexpr uint32_t kThousand = 1'000;
constexpr int kSecondGroupAt = 1 * kBitsPerByte;
constexpr int kThirdGroupAt = 4 * kBitsPerByte;

// 000 .. 999 as three digit values in bytes 1..3 of a word, the first digit
// lowest, byte 0 free for the group before.
constexpr std::array<uint32_t, kThousand> three_digit_groups() {
  std::array<uint32_t, kThousand> groups{};
  for (uint32_t n = 0; n < kThousand; ++n) {
    groups[n] = ((n / 100) | (n / 10 % 10) << kBitsPerByte | (n % 10) << (2 * kBitsPerByte))
                << kSecondGroupAt;
  }
  return groups;
}

// The common path scales a single by a power of ten into [999999.5, 9999999.5)
// and rounds it there to seven digits. Which power is known from the
// exponent field but for one threshold in some fields: the least single that
// rounds up to the next power of ten, 9999999.5 * 10^(e - 6). The threshold
// is taken a few doubles high, so that a single between it and the true bound
// scales to a hair above 9999999.5 and meets the tie band below.
constexpr int kLowestNormalExponent = -38;  // of 1.2E-38, the least normal single
constexpr double kRoundingUpFraction = 0.99999995;
constexpr int kBoundSafetyUlps = 8;
constexpr double rounds_up_from(int e) {  // 9999999.5 * 10^(e - 6), a little high
  const double bound = kRoundingUpFraction * kPowersOfTen[e + 1 - kLowestPower];
  return std::bit_cast<double>(std::bit_cast<uint64_t>(bound) + kBoundSafetyUlps);
}
constexpr uint32_t least_single_from(double bound) {
  const auto nearest = static_cast<float>(bound);
  const uint32_t bits = std::bit_cast<uint32_t>(nearest);
  return double{nearest} < bound ? bits + 1 : bits;
}
constexpr uint32_t kNoThreshold = ~uint32_t{0};

// Adding this to a scaled value below 10^7 puts the sum in [2^32, 2^33), where
// a double's last bit weighs 2^-20: bits 20..51 of the sum hold the scaled
// value plus a half rounded down, that is rounded to nearest, and bits 0..19
// what was cut off.
constexpr double kRoundingBias = 0x1p32 + 0.5;
constexpr int kSumFractionBits = 20;
// The scaling and the sum round at most one such bit off in any rounding mode
// (the scaling about 2^-9 of one), so the cut-off part tells the rounding but
// within a bit of zero: there the value sits at a half, maybe exactly, and
// takes the exact path. The test takes the cut-off parts -2 .. 1 bits, about
// one value in 260,000.
constexpr uint64_t kTieBandHalf = 2;
constexpr uint64_t kTieBandMask = ((uint64_t{1} << kSumFractionBits) - 1) & ~(2 * kTieBandHalf - 1);

// The tables of the common path, in one object so that one address reaches
// them all.
struct FastTables {
  // By the sign and exponent field of a single: its sign's character; the
  // fraction bits (a whole number between one and 2^24 has none of them set,
  // and zeros, subnormals, infinities and NaNs match too, so that they leave
  // the common path with the whole numbers; any other single has some); and
  // the least single that takes the next decimal exponent.
  char signs[kSignedFields];
  uint32_t fraction_bits[kSignedFields];
  uint32_t next_exponent_from[kSignedFields];
  // By that index, plus one at or above the threshold (the next field's first
  // exponent is that next exponent): the scale into [999999.5, 9999999.5),
  // negative for negative singles, and the exponent's text and layouts.
  double scales[kSignedFields];
  char exponent_texts[kSignedFields][kExponentTextLength];
  const Layout* layout_rows[kSignedFields];
  std::array<uint32_t, kThousand> three_digits;
};

constexpr FastTables kFast = [] {
  FastTables tables{};
  for (int field = 0; field < kPositiveFields; ++field) {
    const bool special = field == 0 || field == kPositiveFields - 1;
    const uint32_t field_bits = static_cast<uint32_t>(field) << kFractionBits;
    const int binary_exponent = field - kExponentBias;
    const bool whole_field = binary_exponent >= 0 && binary_exponent <= kFractionBits;
    const uint32_t fraction_bits =
        special       ? 0
        : whole_field ? (uint32_t{1} << (kFractionBits - binary_exponent)) - 1
                      : ~uint32_t{0};
    uint32_t threshold = kNoThreshold;
    int e = 0;
    if (!special) {
      const double low = std::bit_cast<float>(field_bits);
      e = kLowestNormalExponent;
      while (rounds_up_from(e) <= low) ++e;
      if (rounds_up_from(e) < 2 * low) threshold = least_single_from(rounds_up_from(e));
    }
    const ExponentForm& form = kExponentForms[static_cast<std::size_t>(e - kLowestExponent)];
    const double scale = kPowersOfTen[kSignificantDigits - 1 - e - kLowestPower];
    for (const bool negative : {false, true}) {
      const auto at = static_cast<std::size_t>(field + (negative ? kPositiveFields : 0));
      tables.signs[at] = negative ? '-' : ' ';
      // Negative whole numbers are rare and take the common path.
      tables.fraction_bits[at] = negative && !special ? ~uint32_t{0} : fraction_bits;
      tables.next_exponent_from[at] =
          threshold == kNoThreshold ? kNoThreshold : threshold | (negative ? kSignBit : 0);
      tables.scales[at] = special ? 0.0 : negative ? -scale : scale;
      for (int i = 0; i < kExponentTextLength; ++i) tables.exponent_texts[at][i] = form.text[i];
      tables.layout_rows[at] = &kLayouts[form.layouts];
    }
  }
  tables.three_digits = three_digit_groups();
  return tables;
}();

// The seven decimal digits of n < 10^7, leading zeros included, as byte values
// 0..9 in bytes 0..6, the first digit lowest; byte 7 is zero.
uint64_t seven_digit_bytes(uint32_t n) {
  assert(n < kPastSevenDigits);
  const uint32_t thousands = n / kThousand;
  const uint32_t first = thousands / kThousand;
  return first | kFast.three_digits[thousands - first * kThousand] |
         uint64_t{kFast.three_digits[n - thousands * kThousand]} << (kThirdGroupAt - kSecondGroupAt);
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

// Writes the seven digits after the sign in the layout of their row (the
// layouts of their exponent), the column chosen by the last significant digit.
// Inlined into both callers: on the hot one it is most of the work.
[[gnu::always_inline]] inline int lay_out(uint64_t digits, const char* exponent_text,
                                          const Layout* row, char* out) {
  // The first digit is never zero, so neither is the word: the highest nonzero
  // byte holds the last significant digit.
  assert(digits != 0);
  const auto last_digit = static_cast<unsigned>(63 - __builtin_clzll(digits)) / kBitsPerByte;
  const Layout& layout = row[last_digit];
  store_word(out + 1, (digits + (digits & layout.moved) * layout.mover) | layout.fill);
  // After the word: it may cover the word's scratch past the mantissa.
  std::memcpy(out + layout.exponent_at, exponent_text, kExponentTextLength);
  return layout.length;
}

// The same for a value the exact path rounded.
int lay_out(SevenDigits value, char* out) {
  assert(value.exponent >= kLowestExponent && value.exponent <= kHighestExponent);
  const ExponentForm& form =
      kExponentForms[static_cast<std::size_t>(value.exponent - kLowestExponent)];
  return lay_out(seven_digit_bytes(value.digits), form.text, &kLayouts[form.layouts], out);
}

// Writes a whole number 1 .. 10^7 - 1 after the sign as one word of digits
// with the leading zeros shifted out.
int write_whole(uint32_t whole, char* out) {
  assert(whole >= 1 && whole < kPastSevenDigits);
  const uint64_t digits = seven_digit_bytes(whole);
  const auto leading_zeros = static_cast<unsigned>(__builtin_ctzll(digits)) / kBitsPerByte;
  store_word(out + 1, (digits >> (leading_zeros * kBitsPerByte)) | kZeroCharacters);
  return static_cast<int>(1 + kSignificantDigits - leading_zeros);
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
  const std::size_t field = bits >> kFractionBits;  // with the sign
  out[0] = kFast.signs[field];

  if ((bits & kFast.fraction_bits[field]) == 0) {
    // Whole numbers from one to below 10^7 (vertex numbers, round
    // coordinates) print as they are: all their digits are significant and
    // none is after the point. One unsigned comparison takes both bounds.
    if (bits - kOneBits < kPastSevenDigitBits - kOneBits) {
      return write_whole(static_cast<uint32_t>(value), out);
    }
    const uint32_t magnitude_bits = bits & ~kSignBit;
    if (magnitude_bits < kLowestNormalBits || magnitude_bits >= kInfinityBits) {
      return format_exactly(magnitude_bits, out);
    }
  }

  // Scaled to seven digits before the point, rounded by the sum's bits.
  const std::size_t row = field + (bits >= kFast.next_exponent_from[field] ? 1 : 0);
  const double scaled = double{value} * kFast.scales[row];
  const auto sum = std::bit_cast<uint64_t>(scaled + kRoundingBias);
  if (((sum + kTieBandHalf) & kTieBandMask) == 0) return format_exactly(bits & ~kSignBit, out);
  const auto rounded = static_cast<uint32_t>(sum >> kSumFractionBits);
  assert(rounded >= kLowestSevenDigits && rounded < kPastSevenDigits);
  return lay_out(seven_digit_bytes(rounded), kFast.exponent_texts[row], kFast.layout_rows[row],
                 out);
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
