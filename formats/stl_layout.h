#pragma once
// Binary STL as every reader and writer here lays it out: an 80-byte header,
// a 32-bit little-endian facet count, then 50-byte facet records of a normal,
// three corners (single-precision x, y, z each) and a 16-bit attribute.

#include <cstddef>

namespace stl2wrl::stl {

inline constexpr std::size_t kHeaderBytes = 80;
inline constexpr std::size_t kCountOffset = kHeaderBytes;
inline constexpr std::size_t kCountBytes = 4;
inline constexpr std::size_t kFacetsOffset = kCountOffset + kCountBytes;

inline constexpr std::size_t kValueBytes = 4;  // one single-precision value
inline constexpr std::size_t kAxes = 3;
inline constexpr std::size_t kCorners = 3;
inline constexpr std::size_t kNormalBytes = kAxes * kValueBytes;
inline constexpr std::size_t kFirstCornerOffset = kNormalBytes;  // within a record
inline constexpr std::size_t kCornersBytes = kCorners * kAxes * kValueBytes;
inline constexpr std::size_t kAttributeOffset = kFirstCornerOffset + kCornersBytes;
inline constexpr std::size_t kAttributeBytes = 2;
inline constexpr std::size_t kFacetBytes = kAttributeOffset + kAttributeBytes;
static_assert(kFacetBytes == 50);

// The values of one record before its attribute: the normal's and the corners'.
inline constexpr std::size_t kValuesPerFacet = (kNormalBytes + kCornersBytes) / kValueBytes;

}  // namespace stl2wrl::stl
