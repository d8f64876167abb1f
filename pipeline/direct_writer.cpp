#include "pipeline/direct_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "pipeline/binary_stl_reader.h"
#include "pipeline/facet_colors.h"
#include "pipeline/text_stl_reader.h"
#include "pipeline/vertex_index.h"
#include "pipeline/vrml_output.h"

namespace stl2wrl::pipeline {
namespace {

const char* const kOpening[] = {
    "#VRML V2.0 utf8 ",
    "# STL to vrml 2.0 by Tavrinock Software tavrinock@example.com",
    " ",
    "Transform {",
};
// Then the scale line, these, the diffuse colour line and the rest.
const char* const kBeforeDiffuse[] = {
    "   children [",
    "      Shape {",
    "       appearance",
    "       Appearance {",
    "          material",
    "          Material {",
};
const char* const kAfterDiffuse[] = {
    "            specularColor .7 .7 .8 ",
    "          }",
    "       }",
    "       geometry",
    "       IndexedFaceSet {",
    "          coord",
    "          Coordinate {",
    "             point [",
};
const char* const kAfterPoints[] = {"]", "  }", "  solid FALSE", "  creaseAngle 0.5",
                                    "  coordIndex ["};
// After the coordIndex entries: their end, then (with facet colours) the
// colour node, then the closing lines.
const char* const kAfterIndices = "]";
const char* const kBeforeColours[] = {"  colorPerVertex FALSE", "  color", "  Color {",
                                      "     color ["};
const char* const kAfterColours[] = {"]", "  }"};
const char* const kClosing[] = {"  }", " }", "]", "}"};

// Beside the output, so the rename that finishes the file stays on one file system.
constexpr const char* kPartialSuffix = ".partial";

constexpr int kCorners = 3;
constexpr int kAxes = 3;
// The program writes its last facet's face twice more after its loop; with
// no facets, that of a facet -1, whose first corner is -3.
constexpr int kExtraFaces = 2;
constexpr int32_t kNoFacetsFirstCorner = -3;

// Progress units of a facet: the first pass reads it and writes its points,
// each later pass (indices, colours) takes about a third of that.
constexpr int64_t kFirstPassUnits = 3;
constexpr int64_t kLaterPassUnits = 1;

// The program's own: its lines are these numbers' texts.
constexpr float kProgramScale = 1.0f;
constexpr Rgb kProgramDiffuse{0.9f, 0.9f, 0.9f};

// "            name" and the three numbers' texts, as the program lays out its
// scale and colour lines.
void write_triple_line(VrmlOutput& out, const char* name, float a, float b, float c) {
  out.text("            ");
  out.text(name);
  for (float value : {a, b, c}) out.number(value);
  out.line(" ");
}

void write_opening(VrmlOutput& out, float scale, Rgb diffuse) {
  for (const char* line : kOpening) out.line(line);
  write_triple_line(out, "scale", scale, scale, scale);
  for (const char* line : kBeforeDiffuse) out.line(line);
  write_triple_line(out, "diffuseColor", diffuse.red, diffuse.green, diffuse.blue);
  for (const char* line : kAfterDiffuse) out.line(line);
}

int32_t wrapping_add(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) + uint32_t(b));
}

const float* corner_of(const Facet& facet, int corner) {
  return facet.vertices.data() + corner * kAxes;
}

void write_point(VrmlOutput& out, const float* xyz) {
  for (int axis = 0; axis < kAxes; ++axis) out.single(xyz[axis]);
  out.line(",");
}

// Every corner of every facet, one point line each. Returns the facet count.
bool write_points(VrmlOutput& out, FacetSource& source, int32_t& count) {
  Facet facet;
  count = 0;
  while (source.next(facet)) {
    for (int corner = 0; corner < kCorners; ++corner) write_point(out, corner_of(facet, corner));
    count = wrapping_add(count, 1);
  }
  return source.error().empty();
}

// Each distinct vertex once, in order of first appearance.
bool write_welded_points(VrmlOutput& out, FacetSource& source, VertexIndex& vertices) {
  Facet facet;
  while (source.next(facet)) {
    for (int corner = 0; corner < kCorners; ++corner) {
      bool added = false;
      vertices.add(VertexIndex::bits_of(corner_of(facet, corner)), added);
      if (added) write_point(out, corner_of(facet, corner));
    }
  }
  return source.error().empty();
}

// Facet n uses the corners 3n, 3n + 1, 3n + 2, then the extra faces.
void write_indices(VrmlOutput& out, int32_t count, WorkProgress& progress) {
  IndexText index(out);
  int32_t first = kNoFacetsFirstCorner;
  for (int32_t facet = 0; facet < count; ++facet) {
    first = wrapping_add(first, 3);
    index.facet(first, wrapping_add(first, 1), wrapping_add(first, 2));
    progress.advance(kLaterPassUnits);
  }
  for (int repeat = 0; repeat < kExtraFaces; ++repeat)
    index.facet(first, wrapping_add(first, 1), wrapping_add(first, 2));
}

// A second pass: each facet's corners by their numbers in the welded list;
// the last facet's come twice more, as the program repeats its last facet.
bool write_welded_indices(VrmlOutput& out, FacetSource& source, const VertexIndex& vertices) {
  if (!source.rewind()) return false;
  IndexText index(out);
  std::array<int32_t, kCorners> last = {kNoFacetsFirstCorner, kNoFacetsFirstCorner + 1,
                                        kNoFacetsFirstCorner + 2};
  Facet facet;
  while (source.next(facet)) {
    for (int corner = 0; corner < kCorners; ++corner)
      last[std::size_t(corner)] = vertices.find(VertexIndex::bits_of(corner_of(facet, corner)));
    index.facet(last[0], last[1], last[2]);
  }
  for (int repeat = 0; repeat < kExtraFaces; ++repeat) index.facet(last[0], last[1], last[2]);
  return source.error().empty();
}

// Passes the facets through and tells the progress of each: the first pass
// is worth more, as it reads the file and writes the points. A reader that
// cannot say its facets ahead is judged by how much of the file it has read.
class ProgressScan final : public FacetSource {
 public:
  ProgressScan(FacetSource& source, WorkProgress& progress, int64_t units_per_facet)
      : source_(source), progress_(progress), units_per_facet_(units_per_facet) {
    if (source.facet_count() >= 0) tell_facets(source.facet_count());
  }
  bool next(Facet& facet) override {
    if (!source_.next(facet)) {
      error_ = source_.error();
      if (error_.empty() && !known_) tell_facets(delivered_);
      return false;
    }
    ++delivered_;
    progress_.advance(units_now_);
    if (!known_ && delivered_ % kFacetsPerEstimate == 0 && source_.share_read() > 0)
      progress_.begin(units_per_facet_ * estimated_facets(), estimated_facets());
    return true;
  }
  bool rewind() override {
    units_now_ = kLaterPassUnits;
    delivered_ = 0;
    const bool rewound = source_.rewind();
    error_ = source_.error();
    return rewound;
  }
  std::string_view header() const override { return source_.header(); }
  int64_t facet_count() const override { return source_.facet_count(); }

 private:
  static constexpr int64_t kFacetsPerEstimate = 4096;

  void tell_facets(int64_t facets) {
    progress_.begin(units_per_facet_ * facets, facets);
    known_ = true;
  }
  int64_t estimated_facets() const {
    return std::max(delivered_, int64_t(double(delivered_) / source_.share_read()));
  }

  FacetSource& source_;
  WorkProgress& progress_;
  const int64_t units_per_facet_;
  int64_t units_now_ = kFirstPassUnits;
  int64_t delivered_ = 0;
  bool known_ = false;
};

// Passes the facets through and notes whether any has a colour of its own,
// so the points pass also tells whether a colour node is needed.
class OwnColourScan final : public FacetSource {
 public:
  OwnColourScan(FacetSource& source, const FacetColors& colours)
      : source_(source), colours_(colours) {}
  bool next(Facet& facet) override {
    if (!source_.next(facet)) {
      error_ = source_.error();
      return false;
    }
    any_own_ = any_own_ || colours_.has_own_colour(facet.attribute);
    return true;
  }
  bool rewind() override {
    const bool rewound = source_.rewind();
    error_ = source_.error();
    return rewound;
  }
  std::string_view header() const override { return source_.header(); }
  bool any_own() const { return any_own_; }

 private:
  FacetSource& source_;
  const FacetColors& colours_;
  bool any_own_ = false;
};

void write_colour(VrmlOutput& out, Rgb colour) {
  for (float value : {colour.red, colour.green, colour.blue}) out.single(value);
  out.line(",");
}

// A third pass: one colour per face, the last facet's again for the two
// extra faces after it.
bool write_facet_colours(VrmlOutput& out, FacetSource& source, const FacetColors& colours) {
  if (!source.rewind()) return false;
  for (const char* line : kBeforeColours) out.line(line);
  Rgb last{};
  Facet facet;
  while (source.next(facet)) {
    last = colours.colour_of(facet.attribute);
    write_colour(out, last);
  }
  for (int repeat = 0; repeat < kExtraFaces; ++repeat) write_colour(out, last);
  for (const char* line : kAfterColours) out.line(line);
  return source.error().empty();
}

bool open_reader(const std::string& path, StlForm form, std::unique_ptr<FacetSource>& reader) {
  if (form == StlForm::detect) form = looks_like_text_stl(path) ? StlForm::text : StlForm::binary;
  if (form == StlForm::text) {
    auto text = std::make_unique<TextStlReader>();
    const bool opened = text->open(path);
    reader = std::move(text);
    return opened;
  }
  auto binary = std::make_unique<BinaryStlReader>();
  const bool opened = binary->open(path);
  reader = std::move(binary);
  return opened;
}

WriteResult convert(FacetSource& file, VrmlOutput& out, const WriteOptions& options) {
  WorkProgress unwatched;
  WorkProgress& progress = options.progress ? *options.progress : unwatched;
  ProgressScan input(file, progress,
                     kFirstPassUnits + kLaterPassUnits * (options.facet_colors ? 2 : 1));
  const Rgb diffuse = options.diffuse.value_or(kProgramDiffuse);
  const FacetColors colours(input.header(), diffuse);
  const bool header_rules = options.facet_colors && colours.header_colour();
  write_opening(out, options.scale.value_or(kProgramScale),
                header_rules ? *colours.header_colour() : diffuse);

  OwnColourScan source(input, colours);
  if (options.weld) {
    VertexIndex vertices;
    if (!write_welded_points(out, source, vertices)) return {false, source.error()};
    for (const char* line : kAfterPoints) out.line(line);
    if (!write_welded_indices(out, source, vertices)) return {false, source.error()};
  } else {
    int32_t count = 0;
    if (!write_points(out, source, count)) return {false, source.error()};
    for (const char* line : kAfterPoints) out.line(line);
    write_indices(out, count, progress);
  }
  out.line(kAfterIndices);
  if (options.facet_colors && source.any_own() && !write_facet_colours(out, source, colours))
    return {false, source.error()};
  for (const char* line : kClosing) out.line(line);
  progress.done.store(progress.total.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return {};
}

}  // namespace

WriteResult write_vrml(const std::string& input_path, const std::string& output_path,
                       const WriteOptions& options) {
  // The finished output replaces whatever its name reaches: never the input.
  std::error_code ignored;
  if (std::filesystem::equivalent(input_path, output_path, ignored))
    return {false, output_path + ": is the input file; not converted"};
  std::unique_ptr<FacetSource> reader;
  if (!open_reader(input_path, options.form, reader)) return {false, reader->error()};

  const std::string partial = output_path + kPartialSuffix;
  VrmlOutput out;
  if (!out.open(partial)) return {false, output_path + ": cannot create"};
  WriteResult result = convert(*reader, out, options);
  const bool written = out.close();
  if (result.ok && !written) result = {false, output_path + ": cannot write"};
  if (result.ok && std::rename(partial.c_str(), output_path.c_str()) != 0)
    result = {false, output_path + ": cannot replace"};
  if (!result.ok) std::remove(partial.c_str());
  return result;
}

}  // namespace stl2wrl::pipeline
