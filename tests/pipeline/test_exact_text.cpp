// The exact number text: the shortest text that reads back as the same
// float, in a form a VRML reader takes, laid out as the program's numbers.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "pipeline/vrml_output.h"
#include "runtime/values/number_text.h"

namespace stl2wrl::testing {
namespace {

std::string exact(float value) {
  char text[pipeline::kExactTextCapacity];
  return std::string(text, std::size_t(pipeline::format_exact(value, text)));
}

std::string program_text(float value) {
  char text[kSingleTextCapacity];
  return std::string(text, std::size_t(format_single(value, text)));
}

float from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// A space or a minus, then a C decimal float (which VRML takes) that strtof
// reads to its end: no "inf", "nan" or hex form, no second sign.
bool vrml_float(const std::string& text) {
  if (text.size() < 2 || (text[0] != ' ' && text[0] != '-')) return false;
  if (text.find_first_not_of("0123456789.e+-", 1) != std::string::npos) return false;
  if (text[1] == '+' || text[1] == '-' || text[1] == 'e') return false;
  char* end = nullptr;
  std::strtof(text.c_str() + 1, &end);
  return *end == '\0';
}

TEST(ExactText, HardValuesReadBackAsTheSameBits) {
  const float values[] = {
      0.0f, -0.0f, 0.1f, -0.1f, 1.0f, 0.9f, 0.3937008f,
      from_bits(1), -from_bits(1), from_bits(0x007fffff), FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX,
      16777216.0f, 16777218.0f, std::nextafter(16777216.0f, 0.0f), 1e7f, 9999999.0f, 1e-7f,
      std::nextafter(1e10f, 0.0f), std::nextafter(1e10f, 1e11f), 1e38f, 1e-38f, 123456.79f,
      0.33333334f, from_bits(0x3f7fffff), from_bits(0x00800001)};
  for (const float value : values) {
    const std::string text = exact(value);
    SCOPED_TRACE(text);
    EXPECT_TRUE(vrml_float(text));
    EXPECT_LE(text.size(), std::size_t(pipeline::kExactTextCapacity));
    EXPECT_EQ(text[0] == '-', std::signbit(value));
    char* end = nullptr;
    const float back = std::strtof(text.c_str(), &end);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(value));
  }
}

// Shortest: no digit more than the value needs.
TEST(ExactText, ShortestForms) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, "-0"},
      {0.1f, " .1"},
      {-0.25f, "-.25"},
      {-2.5f, "-2.5"},
      {from_bits(1), " 1e-45"},
      {FLT_MAX, " 3.4028235e+38"},
      {16777216.0f, " 16777216"},
      {0.3937008f, " .3937008"},
      {-3.9477898e-05f, "-3.9477898e-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(exact(c.value), c.text) << c.text;
}

// Infinities and NaNs have no VRML text that reads back: the program's own.
TEST(ExactText, NonFiniteValuesKeepTheProgramsText) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (const float value : {inf, -inf, from_bits(0x7fc00000), from_bits(0xffc00000),
                            from_bits(0x7f800001)})
    EXPECT_EQ(exact(value), program_text(value));
}

}  // namespace
}  // namespace stl2wrl::testing
