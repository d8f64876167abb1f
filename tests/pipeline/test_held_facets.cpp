// Facets held in memory: runs joined in order, read again after a rewind, and
// when memory runs out, nothing held and the source still read to its end.

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "pipeline/held_facets.h"

namespace stl2wrl::testing {
namespace {

using pipeline::Facet;
using Row = std::array<float, 9>;

// Facets numbered from `first`; the one at `failing`, if any, throws as an
// allocation that fails would, once.
class CountingSource final : public pipeline::FacetSource {
 public:
  CountingSource(int first, int count, int failing = -1)
      : next_(first), end_(first + count), failing_(failing) {}
  bool next(Facet& facet) override {
    if (next_ == failing_) {
      failing_ = -1;
      throw std::bad_alloc();
    }
    if (next_ == end_) return false;
    facet.vertices.fill(float(next_++));
    facet.attribute = 7;  // text has none: held facets give 0
    return true;
  }
  bool rewind() override { return false; }
  bool read_to_end() const { return next_ == end_; }

 private:
  int next_;
  int end_;
  int failing_;
};

std::vector<float> firsts(pipeline::FacetSource& source) {
  std::vector<float> values;
  Facet facet;
  while (source.next(facet)) {
    EXPECT_EQ(facet.attribute, 0);
    values.push_back(facet.vertices[0]);
  }
  return values;
}

TEST(HeldFacets, RunsJoinInOrderAndReadAgainAfterARewind) {
  pipeline::HeldFacets held;
  pipeline::HeldFacets later;
  CountingSource first(0, 3);
  CountingSource empty(3, 0);
  CountingSource second(3, 2);
  ASSERT_TRUE(held.take_all(first));
  ASSERT_TRUE(held.take_all(empty));
  ASSERT_TRUE(later.take_all(second));
  held.append(std::move(later));
  EXPECT_EQ(held.facet_count(), 5);
  const std::vector<float> order = {0, 1, 2, 3, 4};
  EXPECT_EQ(firsts(held), order);
  EXPECT_TRUE(held.rewind());
  EXPECT_EQ(firsts(held), order);
}

TEST(HeldFacets, MemoryRunningOutHoldsNothingAndReadsTheSourceToItsEnd) {
  pipeline::HeldFacets held;
  CountingSource earlier(0, 2);
  ASSERT_TRUE(held.take_all(earlier));
  CountingSource source(2, 100, 50);
  EXPECT_FALSE(held.take_all(source));
  EXPECT_TRUE(source.read_to_end());
  EXPECT_EQ(held.facet_count(), 0);
  EXPECT_EQ(firsts(held), std::vector<float>{});
}

}  // namespace
}  // namespace stl2wrl::testing
