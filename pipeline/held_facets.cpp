#include "pipeline/held_facets.h"

#include <new>

namespace stl2wrl::pipeline {

bool HeldFacets::take_all(FacetSource& source) {
  Facet facet;
  bool held = true;
  try {
    while (source.next(facet)) vertices_.push_back(facet.vertices);
  } catch (const std::bad_alloc&) {
    held = false;
  }
  if (!held) {
    std::vector<std::array<float, 9>>().swap(vertices_);  // give the memory back
    while (source.next(facet)) {
    }
  }
  at_ = 0;
  return held;
}

bool HeldFacets::next(Facet& facet) {
  if (at_ == vertices_.size()) return false;
  facet.vertices = vertices_[at_++];
  facet.attribute = 0;
  return true;
}

bool HeldFacets::rewind() {
  at_ = 0;
  return true;
}

}  // namespace stl2wrl::pipeline
