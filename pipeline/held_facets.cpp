/*
 * Keeps facets in memory as a list of runs, one added by each take_all and more joined on by
 * append, and plays them back as a source. The held facets share one read position, which next
 * moves on and the filling methods set back to the start. A Range reads the same runs through a
 * position of its own.
 */
#include "pipeline/held_facets.h"

#include <algorithm>
#include <new>

namespace stl2wrl::pipeline {

bool HeldFacets::take_all(FacetSource& source, Bounds* bounds) {
  Facet facet;
  bool held = true;
  try {
    std::vector<Vertices>& run = runs_.emplace_back();
    while (source.next(facet)) {
      // Taken before the push, so the facet whose push runs out of memory is in the bounds too;
      // the loop below goes on after it.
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
  for (TextSolid& solid : later.solids_) {
    // count_ is still the old total here: with 100 held, a solid starting at 5 now starts at 105.
    solid.first_facet += count_;
    solids_.push_back(std::move(solid));
  }
  later.solids_.clear();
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

bool HeldFacets::Range::next(Facet& facet) {
  if (left_ == 0) return false;
  // Needs no check for the last run: left_ above 0 means a facet is still ahead.
  while (at_ == held_.runs_[run_].size()) {
    ++run_;
    at_ = 0;
  }
  --left_;
  facet.vertices = held_.runs_[run_][at_++];
  facet.attribute = 0;
  return true;
}

// A file is held in one run or two: finding the first facet's run is short.
bool HeldFacets::Range::rewind() {
  // With 10 held, first 8 and count 5 leave 2.
  left_ = std::min(count_, std::max<int64_t>(0, held_.count_ - first_));
  run_ = at_ = 0;
  int64_t skip = first_;
  // An equal skip moves on too: with runs of 4 and 6, first 4 starts at run 1, place 0.
  while (run_ != held_.runs_.size() && skip >= int64_t(held_.runs_[run_].size())) {
    skip -= int64_t(held_.runs_[run_].size());
    ++run_;
  }
  at_ = std::size_t(skip);
  return true;
}

}  // namespace stl2wrl::pipeline
