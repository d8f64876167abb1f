#include "runtime/values/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference/single_text.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"

namespace stl2wrl {
namespace {

// Random comparisons run the slow reference each time; sanitized and
// unoptimised builds get half as many so the suite stays quick everywhere.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int kRandomPatterns = 2'000'000;
#else
constexpr int kRandomPatterns = 1'000'000;
#endif

std::string fast_text(float value) {
  char out[kSingleTextCapacity];
  const int length = format_single(value, out);
  EXPECT_GT(length, 0);
  EXPECT_LE(length, kSingleTextCapacity);
  return {out, static_cast<std::size_t>(length)};
}

std::string reference_text(float value) {
  char out[kSingleTextCapacity];
  return {out, static_cast<std::size_t>(reference::single_text(value, out))};
}

float from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Compares the fast text with the reference for every value; reports at most a
// handful of mismatches so a broken build does not flood the log.
void expect_matches_reference(const std::vector<float>& values) {
  int mismatches = 0;
  for (float value : values) {
    const std::string fast = fast_text(value);
    const std::string slow = reference_text(value);
    if (fast != slow && ++mismatches <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value) << std::dec
                    << ": fast \"" << fast << "\", reference \"" << slow << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct SingleCase {
  float value;
  const char* text;
};

const SingleCase kSingleCases[] = {
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {1.0f, " 1"},
    {-1.0f, "-1"},
    {0.5f, " .5"},
    {-0.5f, "-.5"},
    {12.5f, " 12.5"},
    {100.0f, " 100"},
    {-123.456f, "-123.456"},
    {123456.7f, " 123456.7"},
    {1234567.0f, " 1234567"},
    {9999999.0f, " 9999999"},
    {10000000.0f, " 1E+07"},
    {12345678.0f, " 1.234568E+07"},
    {16777216.0f, " 1.677722E+07"},
    {0.1f, " .1"},
    {1.0f / 3.0f, " .3333333"},
    {0.000123f, " .000123"},
    {0.00001f, " .00001"},
    {0.0000001f, " .0000001"},
    {0.00000001f, " 1E-08"},
    {0x1p-20f, " 9.536743E-07"},
    {-1E-10f, "-1E-10"},
    {3.4E38f, " 3.4E+38"},
    {0x1p-149f, " 1.401298E-45"},
    // Rounding to seven digits reaches the next power of ten.
    {9.9999997E-6f, " .00001"},
    {-9.9999997E-6f, "-.00001"},
    {1E+11f, " 1E+11"},  // stored as 99999997952
    // One significant digit: no decimal point in either form.
    {4.0f, " 4"},
    {5E-9f, " 5E-09"},
    {-4E20f, "-4E+20"},
    // Exact ties round to the even seventh digit.
    {12345.125f, " 12345.12"},
    {1234567.5f, " 1234568"},
    {10000005.0f, " 1E+07"},
    {10000015.0f, " 1.000002E+07"},
    {0x1p-11f, " 4.882812E-04"},
    // Extremes of the range.
    {std::numeric_limits<float>::max(), " 3.402823E+38"},
    {-std::numeric_limits<float>::max(), "-3.402823E+38"},
    {std::numeric_limits<float>::min(), " 1.175494E-38"},
    {0x1.fffffcp-127f, " 1.175494E-38"},  // largest subnormal
    // Fixed form reaches seven places only while the value is below one.
    {0.1234567f, " .1234567"},
    {0.01234567f, " 1.234567E-02"},
    {0.0123456f, " .0123456"},
    {std::numeric_limits<float>::infinity(), " inf"},
    {-std::numeric_limits<float>::infinity(), "-inf"},
    {std::numeric_limits<float>::quiet_NaN(), " nan"},
    {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
};

TEST(FormatSingle, GivesTheTableTexts) {
  for (const SingleCase& c : kSingleCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fast_text(c.value), c.text);
    EXPECT_EQ(reference_text(c.value), c.text);
  }
}

// Values where a scaling or rounding shortcut is most likely to slip.
std::vector<float> special_values() {
  std::vector<float> values;
  auto add_with_neighbours = [&values](float v, int steps) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int d = -steps; d <= steps; ++d) {
      const float near = from_bits(bits + static_cast<uint32_t>(d));
      values.push_back(near);
      values.push_back(-near);
    }
  };
  // Subnormals at both ends and the smallest normals.
  for (uint32_t bits = 1; bits < 2000; ++bits) values.push_back(from_bits(bits));
  for (uint32_t bits = 0x007FF000; bits < 0x00801000; ++bits) values.push_back(from_bits(bits));
  // The largest finite values, then the infinities.
  for (uint32_t bits = 0x7F7FF000; bits <= 0x7F800000; ++bits) {
    values.push_back(from_bits(bits));
    values.push_back(from_bits(bits | 0x80000000u));
  }
  // Whole numbers where the whole-number path hands over to the general one,
  // and where single precision stops holding every integer.
  add_with_neighbours(10'000'000.0f, 3000);
  add_with_neighbours(16'777'216.0f, 3000);
  // Powers of ten, and the values just below them that round up to them.
  for (int e = -45; e <= 38; ++e) {
    const float power = static_cast<float>(std::pow(10.0, e));
    if (power > 0 && std::isfinite(power)) add_with_neighbours(power, 40);
  }
  // A few NaN payloads, quiet and signalling, with and without the sign.
  for (uint32_t payload : {1u, 2u, 0x1234u, 0x3FFFFFu, 0x400000u, 0x400001u, 0x7FFFFFu}) {
    values.push_back(from_bits(0x7F800000u | payload));
    values.push_back(from_bits(0xFF800000u | payload));
  }
  return values;
}

TEST(FormatSingle, MatchesReferenceOnSpecialValues) {
  expect_matches_reference(special_values());
}

// Singles whose exact value lies halfway between two seven-digit roundings,
// with their neighbours: these decide between the fast product and the exact
// path. Such a value is j * 2^-(s+1) with j odd (scaled by 10^s it
// is j * 5^s / 2), or 5 * j for the scale 10^-1.
std::vector<float> ties_and_neighbours() {
  std::vector<float> values;
  auto add = [&values](float tie) {
    const uint32_t bits = std::bit_cast<uint32_t>(tie);
    for (uint32_t b : {bits - 1, bits, bits + 1}) {
      values.push_back(from_bits(b));
      values.push_back(-from_bits(b));
    }
  };
  std::mt19937 random(7);
  for (int s = 0; s <= 10; ++s) {
    const double five_power = std::pow(5.0, s);
    const auto first = static_cast<uint32_t>(std::ceil(2e6 / five_power)) | 1u;
    const auto past = static_cast<uint32_t>(std::min(2e7 / five_power, double{1 << 24}));
    if (first >= past) continue;
    for (int i = 0; i < 2000; ++i) {
      const uint32_t j = (first + random() % (past - first)) | 1u;
      if (j >= past) continue;
      const float tie = std::ldexp(static_cast<float>(j), -(s + 1));
      EXPECT_EQ(std::fmod(static_cast<double>(tie) * std::pow(10.0, s), 1.0), 0.5);
      add(tie);
    }
  }
  for (uint32_t j = 2'000'001; j < 3'355'443; j += 2 * 331) add(static_cast<float>(5 * j));
  return values;
}

TEST(FormatSingle, MatchesReferenceOnExactTies) {
  expect_matches_reference(ties_and_neighbours());
}

TEST(FormatSingle, MatchesReferenceOnRandomBitPatterns) {
  std::mt19937 random(20240611);
  std::vector<float> values(kRandomPatterns);
  for (float& v : values) v = from_bits(static_cast<uint32_t>(random()));
  expect_matches_reference(values);
}

// Mesh coordinates: most of them have a fraction, and magnitudes near one.
TEST(FormatSingle, MatchesReferenceOnCoordinateLikeValues) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
  std::vector<float> values(kRandomPatterns / 4);
  for (float& v : values) v = coordinate(random);
  expect_matches_reference(values);
}

template <typename T>
struct IntegerCase {
  T value;
  const char* text;
};

template <typename T, typename Format>
void expect_integer_texts(std::initializer_list<IntegerCase<T>> cases, Format format,
                          int capacity) {
  for (const auto& c : cases) {
    char out[16];
    const int length = format(c.value, out);
    ASSERT_LE(length, capacity);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.text);
  }
}

TEST(FormatIntegers, SpaceOrMinusThenDigits) {
  expect_integer_texts<int16_t>({{0, " 0"},
                                 {-1, "-1"},
                                 {7, " 7"},
                                 {-10, "-10"},
                                 {1000, " 1000"},
                                 {32767, " 32767"},
                                 {-32768, "-32768"}},
                                format_int16, kInt16TextCapacity);
  expect_integer_texts<int32_t>({{0, " 0"},
                                 {-1, "-1"},
                                 {100000, " 100000"},
                                 {2147483647, " 2147483647"},
                                 {-2147483647 - 1, "-2147483648"}},
                                format_int32, kInt32TextCapacity);
}

// The digit count is looked up, so every step from n to n + 1 digits is a
// place where a wrong table entry would drop or add a digit.
TEST(FormatIntegers, EveryDigitCountBoundary) {
  std::vector<int64_t> values = {INT32_MIN, INT32_MAX};
  for (int64_t power = 1; power <= 1'000'000'000; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    const std::string digits = std::to_string(v < 0 ? -v : v);
    const std::string want = (v < 0 ? "-" : " ") + digits;
    char out[16];
    EXPECT_EQ(std::string(out, std::size_t(format_int32(int32_t(v), out))), want);
    if (v >= INT16_MIN && v <= INT16_MAX) {
      EXPECT_EQ(std::string(out, std::size_t(format_int16(int16_t(v), out))), want);
    }
  }
}

TEST(FormatIntegers, UnsignedByteAlwaysLeadsWithSpace) {
  expect_integer_texts<uint8_t>({{0, " 0"}, {9, " 9"}, {10, " 10"}, {128, " 128"}, {255, " 255"}},
                                format_uint8, kUint8TextCapacity);
}

class NoErrorsExpected final : public ErrorSink {
 public:
  void raise_error(int32_t number) override { ADD_FAILURE() << "error " << number << " raised"; }
  bool error_pending() const override { return false; }
};

TEST(NumberToText, MakesTemporaryStringsOfTheTexts) {
  NoErrorsExpected errors;
  LowMemoryImage low_memory;
  StringStore strings(errors, low_memory);
  const uint32_t mark = strings.temporaries_mark();

  const struct {
    RtString* string;
    const char* text;
  } made[] = {
      {single_to_text(strings, -123.456f), "-123.456"},
      {single_to_text(strings, 0.00000001f), " 1E-08"},
      {int16_to_text(strings, -1), "-1"},
      {int32_to_text(strings, -2147483647 - 1), "-2147483648"},
      {uint8_to_text(strings, 255), " 255"},
  };
  for (const auto& m : made) {
    ASSERT_NE(m.string, nullptr);
    EXPECT_TRUE(m.string->temporary);
    EXPECT_EQ(view(*m.string), m.text);
  }
  EXPECT_EQ(strings.temporaries_mark(), mark + std::size(made));
  strings.release_temporaries(mark);
  EXPECT_EQ(strings.temporaries_mark(), mark);
}

}  // namespace
}  // namespace stl2wrl
