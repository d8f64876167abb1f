#include "pipeline/vertex_index.h"

#include <cstring>

namespace stl2wrl::pipeline {

VertexIndex::Bits VertexIndex::bits_of(const float* xyz) {
  Bits bits;
  std::memcpy(bits.data(), xyz, sizeof bits);
  return bits;
}

std::size_t VertexIndex::Hash::operator()(const Bits& bits) const {
  // 64-bit multiplicative mixing of the three words; enough to spread mesh coordinates.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0;
  for (uint32_t word : bits) h = (h ^ word) * kMultiplier;
  return std::size_t(h ^ (h >> 32));
}

int64_t VertexIndex::add(const Bits& vertex, bool& added) {
  const auto [at, inserted] = numbers_.try_emplace(vertex, int64_t(numbers_.size()));
  added = inserted;
  return at->second;
}

int64_t VertexIndex::find(const Bits& vertex) const {
  const auto at = numbers_.find(vertex);
  return at == numbers_.end() ? -1 : at->second;
}

}  // namespace stl2wrl::pipeline
