// make_scattered COUNT OUT.stl: a binary STL of COUNT facets whose 3 * COUNT
// corners are all different points, the worst case for welding: every corner
// is a new vertex. The points lie on a grid of 4096 steps a side in the unit
// cube, visited in a scattered order, so neighbours in the file are far apart.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "formats/stl_layout.h"

namespace {

using stl2wrl::stl::kFacetBytes;
using stl2wrl::stl::kHeaderBytes;
constexpr int kCorners = int(stl2wrl::stl::kCorners);

// Grid steps a side, as bits: a float's 24-bit mantissa holds a step number
// over 4096 exactly, so distinct numbers give distinct floats.
constexpr int kStepBits = 12;
constexpr uint64_t kStepMask = (uint64_t{1} << kStepBits) - 1;
constexpr float kStep = 1.0f / float(uint64_t{1} << kStepBits);
constexpr uint64_t kGridMask = (uint64_t{1} << (3 * kStepBits)) - 1;
// Odd, so multiplying by it modulo the grid's size is a permutation: each
// corner number lands on its own grid point.
constexpr uint64_t kScatter = 0x9E3779B97ull;
// Corner numbers past the grid's size would repeat points.
constexpr uint64_t kMostCorners = kGridMask + 1;
constexpr long kMostFacets = 0x7FFFFFFF;  // a binary STL's signed count

struct Point {
  float x, y, z;
};

Point corner_point(uint64_t corner) {
  const uint64_t at = (corner * kScatter) & kGridMask;
  return {float(at & kStepMask) * kStep, float((at >> kStepBits) & kStepMask) * kStep,
          float(at >> (2 * kStepBits)) * kStep};
}

void put(std::vector<char>& out, const void* bytes, std::size_t n) {
  const char* from = static_cast<const char*>(bytes);
  out.insert(out.end(), from, from + n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_scattered COUNT OUT.stl\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  if (count < 1 || count > kMostFacets || uint64_t(count) * kCorners > kMostCorners) {
    std::fprintf(stderr, "make_scattered: COUNT must be from 1 to %ld\n", kMostFacets);
    return 2;
  }
  std::vector<char> out(kHeaderBytes, ' ');
  const char header[] = "scattered distinct corners";
  std::copy(header, header + sizeof header - 1, out.begin());
  const auto stored = static_cast<uint32_t>(count);
  put(out, &stored, sizeof stored);
  out.reserve(kHeaderBytes + sizeof stored + kFacetBytes * std::size_t(count));
  const Point normal{0, 0, 0};
  const uint16_t attribute = 0;
  for (uint64_t facet = 0; facet < uint64_t(count); ++facet) {
    put(out, &normal, sizeof normal);
    for (uint64_t corner = 0; corner < kCorners; ++corner) {
      const Point p = corner_point(facet * kCorners + corner);
      put(out, &p, sizeof p);
    }
    put(out, &attribute, sizeof attribute);
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(out.data(), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "make_scattered: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
