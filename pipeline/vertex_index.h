#pragma once
// The distinct vertices of a mesh, by their exact bits, numbered in order of
// first appearance: memory grows with the distinct vertices, not the file.

#include <array>
#include <cstdint>
#include <unordered_map>

namespace stl2wrl::pipeline {

class VertexIndex {
 public:
  using Bits = std::array<uint32_t, 3>;

  static Bits bits_of(const float* xyz);
  // The vertex's number, and whether it was new.
  int64_t add(const Bits& vertex, bool& added);
  // The number of a vertex added before; -1 when it never was.
  int64_t find(const Bits& vertex) const;

 private:
  struct Hash {
    std::size_t operator()(const Bits& bits) const;
  };
  std::unordered_map<Bits, int64_t, Hash> numbers_;
};

}  // namespace stl2wrl::pipeline
