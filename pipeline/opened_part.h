#pragma once
// An input of the direct conversion opened and judged before anything is
// written: its reader (binary, or text held in memory or read again), the
// bounds the placement needs, and a text file's solids, each of which can
// be read as a source of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/conversion.h"
#include "pipeline/facet_source.h"
#include "pipeline/placement.h"
#include "pipeline/text_stl_reader.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// A part opened and judged, before anything is written.
struct OpenedPart {
  std::string name;  // as messages show it
  std::unique_ptr<OsFile> file;
  std::unique_ptr<FacetSource> reader;
  Bounds bounds;                  // taken as it was read, when the placement needs them
  std::vector<TextSolid> solids;  // a text file's, each with facets
  int64_t text_facets = 0;         // and all its facets
};

// Opens and judges the input at `path`; `scale` is the output's, for the
// bounds. Returns the refusal, empty when there is none.
std::string open_part(OsFileSystem& files, const std::string& path, const WriteOptions& options,
                      float scale, OpenedPart& part);

// Solids tell shapes apart only by their names: a file whose solids share
// one (or have none) is one shape, as it always was.
bool one_shape(const std::vector<TextSolid>& solids);

// Solid `solid` of the part: its facets from its first to the next solid's
// first or the file's end.
std::unique_ptr<FacetSource> solid_source(OpenedPart& part, std::size_t solid,
                                          const WriteOptions& options);

}  // namespace stl2wrl::pipeline
