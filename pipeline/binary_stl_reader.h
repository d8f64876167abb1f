#pragma once
// Binary STL read as a stream through a fixed buffer: memory stays the same
// at any mesh size. Only files whose size matches their count are accepted.

#include <cstdint>
#include <cstdio>
#include <string>

#include "pipeline/facet_source.h"

namespace stl2wrl::pipeline {

inline constexpr std::size_t kHeaderBytes = 80;
inline constexpr std::size_t kFacetsOffset = 84;  // after the header and the count
inline constexpr std::size_t kFacetBytes = 50;

// True when a file of `size` bytes holds exactly the facets `count` says.
bool size_matches_count(uint64_t size, uint32_t count);

class BinaryStlReader final : public FacetSource {
 public:
  BinaryStlReader() = default;
  ~BinaryStlReader() override;
  BinaryStlReader(const BinaryStlReader&) = delete;
  BinaryStlReader& operator=(const BinaryStlReader&) = delete;

  // Opens `path` and checks its size against its count; false with error() set.
  bool open(const std::string& path);
  int32_t count() const { return count_; }

  bool next(Facet& facet) override;
  bool rewind() override;
  std::string_view header() const override { return {header_, kHeaderBytes}; }
  int64_t facet_count() const override { return count_; }

 private:
  static constexpr std::size_t kFacetsPerRead = 1024;

  bool refill();

  std::FILE* file_ = nullptr;
  std::string path_;
  char header_[kHeaderBytes] = {};
  int32_t count_ = 0;
  int32_t delivered_ = 0;
  char buffer_[kFacetsPerRead * kFacetBytes];
  std::size_t buffered_ = 0;  // facets in the buffer
  std::size_t taken_ = 0;     // of which already delivered
};

}  // namespace stl2wrl::pipeline
