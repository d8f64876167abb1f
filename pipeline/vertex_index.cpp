#include "pipeline/vertex_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace stl2wrl::pipeline {
namespace {

constexpr int kHashBits = 64;
constexpr int kSlotBits = 32;
constexpr int kFirstSlotBits = 10;
// At most half the slots full: a missing vertex's search then ends within a
// few slots, and a slot is only 4 bytes, so the room costs little.
constexpr uint64_t kLoadDivisor = 2;
constexpr uint32_t kEmpty = 0;
// Slots ahead that grow() asks the memory for while it fills others.
constexpr std::size_t kPrefetchDistance = 16;

// Odd constants with bits spread over the word (from the golden ratio and
// from the murmur3 finaliser).
constexpr uint64_t kMixXY = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMixZ = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kFinalA = 0xFF51AFD7ED558CCDull;
constexpr uint64_t kFinalB = 0xC4CEB9FE1A85EC53ull;
constexpr int kFinalShift = 33;
constexpr int kWordBits = 32;

bool same(const VertexIndex::Bits& a, const VertexIndex::Bits& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

uint32_t VertexIndex::Layout::slot_for(uint64_t hash, uint32_t number) const {
  return tag_of(hash) | (number + 1);
}

// The hash's low bits: the slot was picked by its top bits.
uint32_t VertexIndex::Layout::tag_of(uint64_t hash) const {
  return uint32_t(hash << number_bits);
}

uint32_t VertexIndex::Layout::tag_bits(uint32_t slot) const {
  return uint32_t(uint64_t(slot) >> number_bits << number_bits);
}

VertexIndex::Layout VertexIndex::layout_for(int slot_bits) {
  return {std::min(slot_bits, kSlotBits), kHashBits - slot_bits, (uint64_t{1} << slot_bits) - 1};
}

VertexIndex::VertexIndex(uint64_t most)
    : slots_(std::size_t{1} << kFirstSlotBits, kEmpty),
      layout_(layout_for(kFirstSlotBits)),
      grow_at_(slots_.size() / kLoadDivisor),
      most_(std::min(most, kMostVertices)) {}

VertexIndex::Key VertexIndex::key_of(const float* xyz) {
  Key key;
  std::memcpy(key.bits.data(), xyz, sizeof key.bits);
  key.hash = hash_of(key.bits);
  return key;
}

// Nearby grid points differ in a few low bits of one word: every input bit
// must reach the top bits that pick the slot and the low bits of the tag.
uint64_t VertexIndex::hash_of(const Bits& vertex) {
  const uint64_t xy = uint64_t(vertex[0]) | uint64_t(vertex[1]) << kWordBits;
  uint64_t h = (xy * kMixXY) ^ ((uint64_t(vertex[2]) + kMixXY) * kMixZ);
  h ^= h >> kFinalShift;
  h *= kFinalA;
  h ^= h >> kFinalShift;
  h *= kFinalB;
  return h ^ (h >> kFinalShift);
}

uint32_t VertexIndex::add(const Key& key, bool& added) {
  added = false;
  const Bits& vertex = key.bits;
  const uint64_t h = key.hash;
  const uint32_t tag = layout_.tag_of(h);
  uint64_t slot = h >> layout_.shift;
  for (uint32_t held; (held = slots_[slot]) != kEmpty; slot = (slot + 1) & layout_.mask) {
    const uint32_t number = held - layout_.tag_bits(held) - 1;
    if (layout_.tag_bits(held) == tag && same(this->vertex(number), vertex)) return number;
  }
  if (count_ == most_) return kNoRoom;
  if (count_ == grow_at_) {
    grow();
    slot = h >> layout_.shift;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & layout_.mask;
  }
  const auto number = uint32_t(count_);
  append(vertex);
  slots_[slot] = layout_.slot_for(h, number);  // only now: a failed append leaves no slot
  added = true;
  return number;
}

void VertexIndex::append(const Bits& vertex) {
  if ((count_ & kBlockMask) == 0) {
    // Not cleared: a block's pages are first touched as vertices fill them.
    auto block = std::make_unique_for_overwrite<Bits[]>(std::size_t{1} << kBlockBits);
    blocks_.push_back(std::move(block));
  }
  blocks_.back()[count_ & kBlockMask] = vertex;
  ++count_;
}

// Twice the slots, filled again from the vertices in number order. The new
// table is whole before it replaces the old, so running out of memory here
// leaves the index as it was.
void VertexIndex::grow() {
  const Layout layout = layout_for(std::countr_zero(uint64_t(slots_.size())) + 1);
  std::vector<uint32_t> slots(slots_.size() * 2, kEmpty);
  for (uint64_t number = 0; number < count_; ++number) {
    if (number + kPrefetchDistance < count_)
      __builtin_prefetch(&slots[hash_of(vertex(number + kPrefetchDistance)) >> layout.shift]);
    const uint64_t h = hash_of(vertex(number));
    uint64_t slot = h >> layout.shift;
    while (slots[slot] != kEmpty) slot = (slot + 1) & layout.mask;
    slots[slot] = layout.slot_for(h, uint32_t(number));
  }
  slots_.swap(slots);
  layout_ = layout;
  grow_at_ = slots_.size() / kLoadDivisor;
}

}  // namespace stl2wrl::pipeline
