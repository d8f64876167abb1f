#pragma once
// The distinct vertices of a mesh, by their exact bits, numbered in order of
// first appearance: memory grows with the distinct vertices, not the file.
// An open-addressing table of 32-bit slots finds a vertex; the vertices'
// bits lie in number order in blocks of equal size, which the table grows
// from: a new block is added, never a whole array copied.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace stl2wrl::pipeline {

class VertexIndex {
 public:
  using Bits = std::array<uint32_t, 3>;

  // What add() gives when the vertex is new and the numbers are used up.
  static constexpr uint32_t kNoRoom = UINT32_MAX;
  // Numbers run from 0 to kNoRoom - 1: a 32-bit slot keeps each one.
  static constexpr uint64_t kMostVertices = kNoRoom;

  // `most`: the distinct vertices it takes before add() gives kNoRoom.
  explicit VertexIndex(uint64_t most = kMostVertices);
  VertexIndex(const VertexIndex&) = delete;
  VertexIndex& operator=(const VertexIndex&) = delete;

  // A vertex's bits and their hash, worked out once for prefetch() and add().
  struct Key {
    Bits bits;
    uint64_t hash;
  };
  static Key key_of(const float* xyz);

  // Asks the memory for the key's first slot, so that adding several keys
  // waits for their slots together rather than one after another.
  void prefetch(const Key& key) const { __builtin_prefetch(&slots_[key.hash >> layout_.shift]); }
  // The vertex's number, and whether it was new; kNoRoom (not added) when a
  // new vertex would be one more than `most`.
  uint32_t add(const Key& key, bool& added);
  uint64_t size() const { return count_; }
  // The bits of vertex `number`, below size().
  const Bits& vertex(uint64_t number) const {
    return blocks_[number >> kBlockBits][number & kBlockMask];
  }

 private:
  // A slot holds a vertex's number + 1 in its low `number_bits` bits (0 is
  // an empty slot) and, above them, as many of the vertex's hash bits as
  // fit: most slots that are not the vertex's are told apart without
  // reading the vertex itself, which is rarely in the cache.
  struct Layout {
    int number_bits;  // log2 of the slot count, at most 32
    int shift;        // a hash's top bits pick the slot
    uint64_t mask;    // slot count - 1
    uint32_t slot_for(uint64_t hash, uint32_t number) const;
    uint32_t tag_of(uint64_t hash) const;
    uint32_t tag_bits(uint32_t slot) const;
  };

  // 65536 vertices, 768 KiB: few blocks to look through, and little room
  // left unused in the last one.
  static constexpr int kBlockBits = 16;
  static constexpr uint64_t kBlockMask = (uint64_t{1} << kBlockBits) - 1;

  static uint64_t hash_of(const Bits& vertex);
  static Layout layout_for(int slot_bits);
  void grow();
  void append(const Bits& vertex);

  std::vector<uint32_t> slots_;
  std::vector<std::unique_ptr<Bits[]>> blocks_;
  uint64_t count_ = 0;
  Layout layout_;
  uint64_t grow_at_;  // the vertices the table holds before it doubles
  const uint64_t most_;
};

}  // namespace stl2wrl::pipeline
