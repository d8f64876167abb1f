#include "pipeline/held_facets.h"

#include <new>

namespace stl2wrl::pipeline {

bool HeldFacets::take_all(FacetSource& source, Bounds* bounds) {
  Facet facet;
  bool held = true;
  try {
    std::vector<Vertices>& run = runs_.emplace_back();
    while (source.next(facet)) {
      if (bounds) bounds->add(facet.vertices);
      run.push_back(facet.vertices);
    }
    count_ += int64_t(run.size());
  } catch (const std::bad_alloc&) {
    held = false;
  }
  if (!held) {
    std::vector<std::vector<Vertices>>().swap(runs_);  // give the memory back
    count_ = 0;
    while (source.next(facet))
      if (bounds) bounds->add(facet.vertices);
  }
  rewind();
  return held;
}

void HeldFacets::append(HeldFacets&& later) {
  for (std::vector<Vertices>& run : later.runs_) runs_.push_back(std::move(run));
  count_ += later.count_;
  later.runs_.clear();
  later.count_ = 0;
  rewind();
}

int64_t HeldFacets::first_non_finite() const {
  int64_t number = 0;
  for (const std::vector<Vertices>& run : runs_) {
    for (const Vertices& vertices : run) {
      ++number;
      if (has_non_finite(vertices)) return number;
    }
  }
  return 0;
}

bool HeldFacets::next(Facet& facet) {
  while (run_ != runs_.size() && at_ == runs_[run_].size()) {
    ++run_;
    at_ = 0;
  }
  if (run_ == runs_.size()) return false;
  facet.vertices = runs_[run_][at_++];
  facet.attribute = 0;
  return true;
}

bool HeldFacets::rewind() {
  run_ = at_ = 0;
  return true;
}

}  // namespace stl2wrl::pipeline
