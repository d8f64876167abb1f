// make_sphere [--colors] COUNT OUT.stl: a binary STL of a tessellated unit
// sphere with exactly COUNT facets (COUNT even): latitude bands times
// longitude segments, two triangles each, the triangles at the poles
// degenerate as in real scans. --colors gives every facet a colour of its own
// in the attribute (bit 15 set, five bits each of blue, green and red), a
// different one for each band, so that --facet-colors has a colour to write.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "formats/stl_layout.h"

namespace {

using stl2wrl::stl::kFacetBytes;
using stl2wrl::stl::kHeaderBytes;
constexpr int64_t kMostFacets = std::numeric_limits<uint32_t>::max();  // the count field's
constexpr uint16_t kOwnColourBit = 0x8000;
constexpr int kChannelBits = 5;
constexpr uint16_t kChannelMax = (1 << kChannelBits) - 1;

struct Point {
  float x, y, z;
};

Point on_sphere(int64_t band, int64_t bands, int64_t segment, int64_t segments) {
  const double theta = std::numbers::pi * double(band) / double(bands);
  const double phi = 2 * std::numbers::pi * double(segment) / double(segments);
  return {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
          float(std::cos(theta))};
}

void put(std::vector<char>& out, const void* bytes, std::size_t n) {
  const char* from = static_cast<const char*>(bytes);
  out.insert(out.end(), from, from + n);
}

// Red rises and blue falls from pole to pole; green changes with every band.
uint16_t band_colour(int64_t band, int64_t bands) {
  const auto red = uint16_t(band * kChannelMax / std::max<int64_t>(bands - 1, 1));
  const auto green = uint16_t(band % (kChannelMax + 1));
  const auto blue = uint16_t(kChannelMax - red);
  return uint16_t(kOwnColourBit | blue << (2 * kChannelBits) | green << kChannelBits | red);
}

void put_facet(std::vector<char>& out, Point a, Point b, Point c, uint16_t attribute) {
  const Point normal{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
  for (const Point& p : {normal, a, b, c}) put(out, &p, sizeof p);
  put(out, &attribute, sizeof attribute);
}

// Bands close to the square root of half the count, dividing it exactly.
int64_t bands_for(int64_t half) {
  int64_t bands = std::llround(std::sqrt(double(half) / 2));
  while (bands > 1 && half % bands != 0) --bands;
  return bands;
}

}  // namespace

int main(int argc, char** argv) {
  const bool colours = argc > 1 && std::string(argv[1]) == "--colors";
  if (colours) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sphere [--colors] COUNT OUT.stl\n");
    return 2;
  }
  // 64 bits wherever long is 32: the count field holds up to 2^32 - 1.
  const int64_t count = std::strtoll(argv[1], nullptr, 10);
  if (count < 2 || count % 2 != 0 || count > kMostFacets) {
    std::fprintf(stderr, "make_sphere: COUNT must be even, at least 2 and below 2^32\n");
    return 2;
  }
  const int64_t bands = bands_for(count / 2);
  const int64_t segments = count / 2 / bands;
  std::vector<char> out(kHeaderBytes, ' ');
  const std::string header = "tessellated sphere";
  std::copy(header.begin(), header.end(), out.begin());
  const auto stored = static_cast<uint32_t>(count);
  put(out, &stored, sizeof stored);
  out.reserve(stl2wrl::stl::kFacetsOffset + kFacetBytes * std::size_t(count));
  for (int64_t band = 0; band < bands; ++band) {
    const uint16_t attribute = colours ? band_colour(band, bands) : 0;
    for (int64_t segment = 0; segment < segments; ++segment) {
      const Point a = on_sphere(band, bands, segment, segments);
      const Point b = on_sphere(band + 1, bands, segment, segments);
      const Point c = on_sphere(band + 1, bands, segment + 1, segments);
      const Point d = on_sphere(band, bands, segment + 1, segments);
      put_facet(out, a, b, c, attribute);
      put_facet(out, a, c, d, attribute);
    }
  }
  std::ofstream(argv[2], std::ios::binary).write(out.data(), std::streamsize(out.size()));
  return 0;
}
