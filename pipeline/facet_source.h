#pragma once
// What a reader of STL gives the writer: the facets one by one, as often as
// the writer needs to pass over them.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace stl2wrl::pipeline {

struct Facet {
  std::array<float, 9> vertices{};  // x, y, z of each of the three corners
  uint16_t attribute = 0;
};

// True when a coordinate is infinite or not a number (every exponent bit
// set), which no VRML number can hold. The exponent plus its lowest bit
// reaches the sign bit only when every exponent bit is set: the nine are
// added and or-ed together without a branch, in a few vector instructions.
inline bool has_non_finite(const std::array<float, 9>& vertices) {
  constexpr uint32_t kExponentBits = 0x7F800000;
  constexpr uint32_t kLowestExponentBit = 0x00800000;
  constexpr uint32_t kSignBit = 0x80000000;
  const auto bits = std::bit_cast<std::array<uint32_t, 9>>(vertices);
  uint32_t carried = 0;
  for (const uint32_t word : bits) carried |= (word & kExponentBits) + kLowestExponentBit;
  return (carried & kSignBit) != 0;
}

// What a reader that refuses such a facet says; `facet` counts from 1.
inline std::string non_finite_error(const std::string& name, int64_t facet) {
  return name + ": facet " + std::to_string(facet) +
         " has a coordinate that is infinite or not a number, which VRML cannot hold";
}

class FacetSource {
 public:
  virtual ~FacetSource() = default;
  // The next facet; false at the end, or on an error (then error() is set).
  virtual bool next(Facet& facet) = 0;
  // Back to the first facet for another pass; false with error() set on failure.
  virtual bool rewind() = 0;
  // The 80 header bytes of a binary file; empty for text.
  virtual std::string_view header() const { return {}; }
  // The facets a pass delivers, or -1 while the reader cannot know them.
  virtual int64_t facet_count() const { return -1; }
  // The share of the file a first pass has read so far, from 0 to 1.
  virtual double share_read() const { return 0; }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

}  // namespace stl2wrl::pipeline
