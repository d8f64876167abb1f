#pragma once
// Writes the coordIndex entries of one facet and breaks the index text into
// lines of eight entries, counting entries across calls in `line_entries`.

#include <cstdint>

#include "runtime/frame/services.h"

namespace stl2wrl {

// Integer variables wrap in two's complement.
inline int16_t wrapping_add(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b));
}

class FaceIndexWriter {
 public:
  FaceIndexWriter(Services& services, int32_t file_number, PoolVar<int16_t> line_entries)
      : s_(services), file_(file_number), line_entries_(line_entries) {}

  // The facet's three 1-based vertex numbers; each entry is written 0-based,
  // exact at every size a facet count can reach.
  void operator()(const int64_t& first, const int64_t& second, const int64_t& third);

 private:
  struct Call;

  Services s_;  // a copy: one load less on every statement's way to the runtime
  int32_t file_;
  PoolVar<int16_t> line_entries_;  // owned by the conversion run
};

}  // namespace stl2wrl
