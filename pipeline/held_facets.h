#pragma once
// Every facet of a source held in memory, so that passes after the first
// read nothing again: the vertices only, as a text file has no attribute
// word (each facet comes back with attribute 0).

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/facet_source.h"

namespace stl2wrl::pipeline {

class HeldFacets final : public FacetSource {
 public:
  // Takes each facet `source` gives, to its end. False when memory ran out:
  // then nothing is held and `source` has still been read to its end, so its
  // error() judges the whole file either way.
  bool take_all(FacetSource& source);

  bool next(Facet& facet) override;
  bool rewind() override;
  int64_t facet_count() const override { return int64_t(vertices_.size()); }

 private:
  std::vector<std::array<float, 9>> vertices_;
  std::size_t at_ = 0;
};

}  // namespace stl2wrl::pipeline
