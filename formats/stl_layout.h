#pragma once
// Binary STL as every reader and writer here lays it out: an 80-byte header,
// a 32-bit little-endian facet count, then 50-byte facet records of a normal,
// three corners (single-precision x, y, z each) and a 16-bit attribute.

#include <cstddef>
#include <cstdint>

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

// The count rule every reader keeps. The count is read signed, as the program
// reads it: a stored count of 2^31 or more is negative and, like 0, says no
// facets.
constexpr int64_t facets_said(int32_t count) {
  return count > 0 ? count : 0;
}

// The bytes a file needs to hold the facets its count says.
constexpr int64_t bytes_for(int32_t count) {
  return int64_t(kFacetsOffset) + int64_t(kFacetBytes) * facets_said(count);
}

// True when a file of `size` bytes holds every facet its count says; it may
// hold more, which are not read.
constexpr bool holds_count(int64_t size, int32_t count) {
  return size >= bytes_for(count);
}

// True when it holds those facets and nothing more: a binary file, whatever
// its header starts with.
constexpr bool holds_exactly(int64_t size, int32_t count) {
  return size == bytes_for(count);
}

// The whole facets a file of `size` bytes holds, whatever its count says.
constexpr int64_t whole_facets(int64_t size) {
  return size > int64_t(kFacetsOffset) ? (size - int64_t(kFacetsOffset)) / int64_t(kFacetBytes) : 0;
}

}  // namespace stl2wrl::stl
