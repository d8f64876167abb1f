#pragma once
// Binary STL read as a stream through a fixed buffer: memory stays the same
// at any mesh size. The count rule is the program's: a file must hold the
// facets its count says, and may hold more; a negative count holds none.

#include <cstdint>
#include <memory>
#include <string>

#include "formats/stl_layout.h"
#include "pipeline/facet_source.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

using stl::kFacetBytes;
using stl::kFacetsOffset;
using stl::kHeaderBytes;

class BinaryStlReader final : public FacetSource {
 public:
  BinaryStlReader() = default;
  BinaryStlReader(const BinaryStlReader&) = delete;
  BinaryStlReader& operator=(const BinaryStlReader&) = delete;

  // Reads the header and judges the count against the file's size; false
  // with error() set. `name` is how messages show the file.
  bool open(OsFile& file, const std::string& name);
  int32_t count() const { return count_; }
  // From now on a facet with a coordinate that is infinite or not a number
  // ends the pass with an error naming it.
  void refuse_non_finite() { refuse_non_finite_ = true; }

  bool next(Facet& facet) override;
  bool rewind() override;
  std::string_view header() const override { return {header_, kHeaderBytes}; }
  int64_t facet_count() const override { return count_; }

 private:
  // A read this large passes a read-ahead window by, straight into the buffer.
  static constexpr std::size_t kFacetsPerRead = 2048;

  bool refill();
  // Sets the error for the facet just read; false.
  bool refuse_facet();

  OsFile* file_ = nullptr;
  std::string name_;
  char header_[kHeaderBytes] = {};
  int32_t count_ = 0;
  int32_t delivered_ = 0;
  bool refuse_non_finite_ = false;
  // On the heap: a thread's stack may be far smaller.
  std::unique_ptr<char[]> buffer_ =
      std::make_unique_for_overwrite<char[]>(kFacetsPerRead * kFacetBytes);
  std::size_t buffered_ = 0;  // facets in the buffer
  std::size_t taken_ = 0;     // of which already delivered
};

}  // namespace stl2wrl::pipeline
