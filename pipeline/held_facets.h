#pragma once
// Every facet of a source held in memory, so that passes after the first
// read nothing again: the vertices only, as a text file has no attribute
// word (each facet comes back with attribute 0).

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/facet_source.h"
#include "pipeline/placement.h"
#include "pipeline/text_stl_reader.h"

namespace stl2wrl::pipeline {

class HeldFacets final : public FacetSource {
 public:
  // Takes each facet `source` gives, to its end, after those held. False
  // when memory ran out: then nothing is held and `source` has still been
  // read to its end, so its error() judges the whole file either way.
  // `bounds`, when given, takes every facet read, held or not.
  bool take_all(FacetSource& source, Bounds* bounds = nullptr);
  // `later`'s facets after these, moved without a copy, and its solids
  // after these, numbered on from them.
  void append(HeldFacets&& later);
  // The solids of the text the facets were read from.
  void keep_solids(std::vector<TextSolid> solids) { solids_ = std::move(solids); }
  const std::vector<TextSolid>& solids() const { return solids_; }
  // The number (from 1) of the first facet held with a coordinate that is
  // infinite or not a number; 0 when there is none.
  int64_t first_non_finite() const;

  bool next(Facet& facet) override;
  bool rewind() override;
  int64_t facet_count() const override { return count_; }

  // `count` of the facets from the one numbered `first` (from 0) on, as a
  // source of their own: a solid's shape, with no copy.
  class Range final : public FacetSource {
   public:
    Range(const HeldFacets& held, int64_t first, int64_t count)
        : held_(held), first_(first), count_(count) {
      rewind();
    }
    bool next(Facet& facet) override;
    bool rewind() override;
    int64_t facet_count() const override { return count_; }

   private:
    const HeldFacets& held_;
    const int64_t first_, count_;
    int64_t left_ = 0;
    std::size_t run_ = 0;
    std::size_t at_ = 0;
  };

 private:
  using Vertices = std::array<float, 9>;

  // One run per part a file was read in: joined without a copy.
  std::vector<std::vector<Vertices>> runs_;
  std::vector<TextSolid> solids_;
  int64_t count_ = 0;
  std::size_t run_ = 0;
  std::size_t at_ = 0;
};

}  // namespace stl2wrl::pipeline
