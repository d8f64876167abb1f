// The welding table: numbers in order of first appearance that stay put as
// the table grows, vertices told apart by their bits, and a refusal, not a
// wrapped number, once the numbers run out.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "pipeline/vertex_index.h"

namespace stl2wrl::testing {
namespace {

using pipeline::VertexIndex;
using Words = std::array<uint32_t, 3>;

VertexIndex::Key key(const Words& words) {
  float xyz[3];
  std::memcpy(xyz, words.data(), sizeof xyz);
  return VertexIndex::key_of(xyz);
}

uint32_t add(VertexIndex& index, const Words& words, bool& added) {
  return index.add(key(words), added);
}

// Against a map of what came before: a vertex seen before gets its number
// again, a new one the next number. Coordinates from a few small integers
// make many vertices that share two words, and runs far past the first
// table's size grow it several times.
TEST(VertexIndex, NumbersFollowFirstAppearanceThroughGrowth) {
  constexpr int kAdds = 300000;
  constexpr uint32_t kValues = 48;  // 48^3, about 110,000 possible vertices
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> value(0, kValues - 1);
  VertexIndex index;
  std::map<Words, uint32_t> seen;
  for (int i = 0; i < kAdds; ++i) {
    const Words words{value(random), value(random) << 20, value(random) * 0x01010101u};
    const auto before = seen.find(words);
    const uint32_t expected = before == seen.end() ? uint32_t(seen.size()) : before->second;
    bool added = false;
    ASSERT_EQ(add(index, words, added), expected) << "add " << i;
    ASSERT_EQ(added, before == seen.end()) << "add " << i;
    seen.emplace(words, expected);
  }
  ASSERT_GT(seen.size(), 64u * 1024u) << "too few vertices to grow the table many times";
  EXPECT_EQ(index.size(), seen.size());
  // Each vertex again, in the map's order, after all the growth.
  for (const auto& [words, number] : seen) {
    bool added = true;
    EXPECT_EQ(add(index, words, added), number);
    EXPECT_FALSE(added);
  }
}

// Welding goes by bits: two vertices that are the same numbers in other
// bits are two vertices, and one bit pattern is one vertex, NaNs too.
TEST(VertexIndex, BitsTellVerticesApart) {
  constexpr uint32_t kPlusZero = 0x00000000, kMinusZero = 0x80000000;
  constexpr uint32_t kQuietNan = 0x7FC00000, kOtherNan = 0x7FC00001, kSignalingNan = 0x7F800001;
  constexpr uint32_t kOne = 0x3F800000, kSmallest = 0x00000001;
  struct Case {
    const char* name;
    Words first, second;
    bool same;
  };
  const Case cases[] = {
      {"-0 and +0 in x", {kMinusZero, kOne, kOne}, {kPlusZero, kOne, kOne}, false},
      {"-0 and +0 in y", {kOne, kMinusZero, kOne}, {kOne, kPlusZero, kOne}, false},
      {"-0 and +0 in z", {kOne, kOne, kMinusZero}, {kOne, kOne, kPlusZero}, false},
      {"NaNs of two payloads", {kQuietNan, 0, 0}, {kOtherNan, 0, 0}, false},
      {"a quiet and a signaling NaN", {0, kQuietNan, 0}, {0, kSignalingNan, 0}, false},
      {"a NaN in x, z differing",
       {kSignalingNan, kOne, kOtherNan},
       {kSignalingNan, kOne, kOne},
       false},
      {"the same NaN twice",
       {kSignalingNan, kOne, kOtherNan},
       {kSignalingNan, kOne, kOtherNan},
       true},
      {"the smallest number and 0", {kSmallest, 0, 0}, {0, 0, 0}, false},
      {"x and y swapped", {kOne, 0, 0}, {0, kOne, 0}, false},
      {"y and z swapped", {0, kOne, 0}, {0, 0, kOne}, false},
      {"equal words", {kOne, kOne, kOne}, {kOne, kOne, kOne}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexIndex index;
    bool added = false;
    EXPECT_EQ(add(index, c.first, added), 0u);
    EXPECT_TRUE(added);
    EXPECT_EQ(add(index, c.second, added), c.same ? 0u : 1u);
    EXPECT_EQ(added, !c.same);
    EXPECT_EQ(add(index, c.first, added), 0u);
    EXPECT_FALSE(added);
  }
}

// Once `most` vertices are in, a new one is refused and nothing changes:
// the vertices already in keep their numbers and a later one is refused too.
TEST(VertexIndex, ANewVertexPastTheMostIsRefused) {
  constexpr uint64_t kMost = 600;  // past the first table's growth point
  VertexIndex index(kMost);
  bool added = false;
  for (uint32_t i = 0; i < kMost; ++i) ASSERT_EQ(add(index, {i, 1, 2}, added), i);
  EXPECT_EQ(add(index, {uint32_t(kMost), 1, 2}, added), VertexIndex::kNoRoom);
  EXPECT_FALSE(added);
  EXPECT_EQ(index.size(), kMost);
  EXPECT_EQ(add(index, {7, 1, 2}, added), 7u);
  EXPECT_FALSE(added);
  EXPECT_EQ(add(index, {0, 0, 0}, added), VertexIndex::kNoRoom);
}

}  // namespace
}  // namespace stl2wrl::testing
