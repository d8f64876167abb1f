#pragma once
// What a reader of STL gives the writer: the facets one by one, as often as
// the writer needs to pass over them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace stl2wrl::pipeline {

struct Facet {
  std::array<float, 9> vertices{};  // x, y, z of each of the three corners
  uint16_t attribute = 0;
};

class FacetSource {
 public:
  virtual ~FacetSource() = default;
  // The next facet; false at the end, or on an error (then error() is set).
  virtual bool next(Facet& facet) = 0;
  // Back to the first facet for another pass; false with error() set on failure.
  virtual bool rewind() = 0;
  // The 80 header bytes of a binary file; empty for text.
  virtual std::string_view header() const { return {}; }
  // The facets a pass delivers, or -1 while the reader cannot know them.
  virtual int64_t facet_count() const { return -1; }
  // The share of the file a first pass has read so far, from 0 to 1.
  virtual double share_read() const { return 0; }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

}  // namespace stl2wrl::pipeline
