#include "pipeline/conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/byte_sink.h"
#include "pipeline/conversion_messages.h"
#include "pipeline/facet_colors.h"
#include "pipeline/opened_part.h"
#include "pipeline/output_formats.h"
#include "pipeline/vertex_index.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr int kCorners = 3;
constexpr int kAxes = 3;
// Facets read before their corners are welded: their corners' slots are
// asked of the memory together, so the cache misses overlap. Every pass
// hands the writer as many facets' worth at a time, so that its virtual
// call is shared by a few dozen items.
constexpr std::size_t kFacetsAhead = 32;
constexpr std::size_t kBatchPoints = kFacetsAhead * kCorners;

// Progress units of a facet: the first pass reads it and writes its points,
// each later pass (indices, colours) takes about a third of that.
constexpr int64_t kFirstPassUnits = 3;
constexpr int64_t kLaterPassUnits = 1;

// The program's own: its lines are these numbers' texts.
constexpr float kProgramScale = 1.0f;
constexpr Rgb kProgramDiffuse{0.9f, 0.9f, 0.9f};
constexpr Rgb kProgramSpecular{0.7f, 0.7f, 0.8f};
// Every field of a material no name was given for: the program's specular
// colour, and VRML's defaults for the fields the program does not write.
constexpr FullMaterial kUnnamedMaterial{.name = {},
                                        .emissive = {},
                                        .specular = kProgramSpecular,
                                        .ambient_intensity = 0.2f,
                                        .shininess = 0.2f,
                                        .transparency = 0.0f};

Point corner_of(const Facet& facet, std::size_t corner) {
  const float* xyz = facet.vertices.data() + corner * kAxes;
  return {xyz[0], xyz[1], xyz[2]};
}

// Every corner of every facet, one point each. Returns false on the
// source's error; `count` gets the facets.
bool hand_points(FacetSource& source, ModelWriter& writer, const ByteSink& sink, int64_t& count) {
  std::array<Point, kBatchPoints> batch;
  std::size_t held = 0;
  Facet facet;
  count = 0;
  while (!sink.halted() && source.next(facet)) {
    for (std::size_t corner = 0; corner < kCorners; ++corner)
      batch[held++] = corner_of(facet, corner);
    ++count;
    if (held == batch.size()) {
      writer.points(batch);
      held = 0;
    }
  }
  writer.points(std::span(batch.data(), held));
  return source.error().empty();
}

// The facets a pass delivers, read and let go.
bool count_facets(FacetSource& source, ByteSink& sink, int64_t& count) {
  Facet facet;
  for (count = 0; !sink.halted() && source.next(facet); ++count) {
    if (count % int64_t(kFacetsAhead) == 0) sink.pace();
  }
  return source.error().empty();
}

// Facets read ahead of the table, with their corners' keys.
struct WeldBatch {
  std::array<Facet, kFacetsAhead> facets;
  std::array<VertexIndex::Key, kBatchPoints> keys;
  std::size_t read = 0;
};

// Up to kFacetsAhead facets, each corner's key worked out and its slot
// prefetched. Returns false once the file has no more facets after these.
bool read_ahead(FacetSource& source, const VertexIndex& vertices, WeldBatch& batch) {
  for (batch.read = 0; batch.read < kFacetsAhead; ++batch.read) {
    Facet& facet = batch.facets[batch.read];
    if (!source.next(facet)) return false;
    for (int corner = 0; corner < kCorners; ++corner) {
      VertexIndex::Key& key = batch.keys[batch.read * kCorners + std::size_t(corner)];
      key = VertexIndex::key_of(facet.vertices.data() + corner * kAxes);
      vertices.prefetch(key);
    }
  }
  return true;
}

// Numbers each corner by its distinct vertex, in order of first appearance,
// and keeps each corner's number in `corners`, so the faces need no second
// pass over the file. `new_points`, when given, gets each vertex as it is
// first numbered. False with `refusal` set when the numbers run out. Kept
// out of its caller: inlined there its loop keeps fewer values in registers.
[[gnu::noinline]] bool weld(FacetSource& source, VertexIndex& vertices,
                            std::vector<uint32_t>& corners, ByteSink& sink, ModelWriter* new_points,
                            std::string& refusal) {
  WeldBatch batch;
  std::array<Point, kBatchPoints> added_points;
  for (bool more = true; more && !sink.halted();) {
    more = read_ahead(source, vertices, batch);
    std::size_t added_count = 0;
    for (std::size_t at = 0; at < batch.read * kCorners; ++at) {
      bool added = false;
      const uint32_t number = vertices.add(batch.keys[at], added);
      if (number == VertexIndex::kNoRoom) {
        refusal = "more than " + std::to_string(VertexIndex::kMostVertices) +
                  " distinct vertices, too many to weld";
        if (new_points) new_points->points(std::span(added_points.data(), added_count));
        return false;
      }
      if (added)
        added_points[added_count++] = corner_of(batch.facets[at / kCorners], at % kCorners);
      corners.push_back(number);
    }
    if (new_points) new_points->points(std::span(added_points.data(), added_count));
    sink.pace();  // a run of known vertices writes nothing at all
  }
  return source.error().empty();
}

// The welded vertices from the table, in number order.
void hand_table_points(const VertexIndex& vertices, ModelWriter& writer, const ByteSink& sink) {
  std::array<Point, kBatchPoints> batch;
  for (uint64_t first = 0; first < vertices.size() && !sink.halted(); first += kBatchPoints) {
    const std::size_t held = std::size_t(std::min<uint64_t>(kBatchPoints, vertices.size() - first));
    for (std::size_t at = 0; at < held; ++at) {
      const VertexIndex::Bits& bits = vertices.vertex(first + at);
      batch[at] = std::bit_cast<Point>(bits);
    }
    writer.points(std::span(batch.data(), held));
  }
}

// Facet n uses the corners 3n, 3n + 1, 3n + 2: one face per facet, so a
// reader counts as many faces as the file has facets.
void hand_faces(int64_t count, ModelWriter& writer, const ByteSink& sink, WorkProgress& progress) {
  std::array<Face, kFacetsAhead> batch;
  for (int64_t facet = 0; facet < count && !sink.halted();) {
    std::size_t held = 0;
    for (; held < batch.size() && facet < count; ++held, ++facet) {
      const int64_t first = facet * kCorners;
      batch[held] = {first, first + 1, first + 2};
    }
    writer.faces(std::span(batch.data(), held));
    progress.advance(kLaterPassUnits * int64_t(held));
  }
}

// Each facet's corners by their numbers in the welded list.
void hand_welded_faces(const std::vector<uint32_t>& corners, ModelWriter& writer,
                       const ByteSink& sink, WorkProgress& progress) {
  std::array<Face, kFacetsAhead> batch;
  for (std::size_t first = 0; first < corners.size() && !sink.halted();) {
    std::size_t held = 0;
    for (; held < batch.size() && first < corners.size(); ++held, first += kCorners)
      batch[held] = {corners[first], corners[first + 1], corners[first + 2]};
    writer.faces(std::span(batch.data(), held));
    progress.advance(kLaterPassUnits * int64_t(held));
  }
}

// Passes the facets through and tells the progress of each: the first pass
// is worth more, as it reads the file and writes the points. A reader that
// cannot say its facets ahead is judged by how much of the file it has read.
// The parts before this one (in an assembly) stay in the figures: their
// work is done, and their facets are the file's too.
class ProgressScan final : public FacetSource {
 public:
  ProgressScan(FacetSource& source, WorkProgress& progress, int64_t units_per_facet)
      : source_(source),
        progress_(progress),
        units_per_facet_(units_per_facet),
        units_before_(progress.done.load(std::memory_order_relaxed)),
        facets_before_(progress.facets.load(std::memory_order_relaxed)) {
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
      begin(estimated_facets());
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

  void begin(int64_t facets) {
    progress_.begin(units_before_ + units_per_facet_ * facets, facets_before_ + facets);
  }
  void tell_facets(int64_t facets) {
    begin(facets);
    known_ = true;
  }
  int64_t estimated_facets() const {
    return std::max(delivered_, int64_t(double(delivered_) / source_.share_read()));
  }

  FacetSource& source_;
  WorkProgress& progress_;
  const int64_t units_per_facet_;
  const int64_t units_before_, facets_before_;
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

// A pass of its own: one colour per face.
bool hand_colours(FacetSource& source, ModelWriter& writer, const ByteSink& sink,
                  const FacetColors& colours) {
  if (!source.rewind()) return false;
  writer.begin_colours();
  std::array<Rgb, kFacetsAhead> batch;
  std::size_t held = 0;
  Facet facet;
  while (!sink.halted() && source.next(facet)) {
    batch[held++] = colours.colour_of(facet.attribute);
    if (held == batch.size()) {
      writer.colours(batch);
      held = 0;
    }
  }
  writer.colours(std::span(batch.data(), held));
  writer.end_colours();
  return source.error().empty();
}

// Every field of the part's material: its own name and fields, those of
// none, and the part's transparency over either.
FullMaterial full_material(const AssemblyPart& part) {
  FullMaterial full = kUnnamedMaterial;
  if (const KicadMaterial* named = part.material) {
    full = {.name = named->name,
            .emissive = named->emissive,
            .specular = named->specular,
            .ambient_intensity = named->ambient_intensity,
            .shininess = named->shininess,
            .transparency = named->transparency};
  }
  if (part.transparency) full.transparency = *part.transparency;
  return full;
}

// One model: its start, the writer's lists in the order it asks for, the
// colours after them, its end. `name`: how messages show the input; `full`:
// every field of the part's material is written.
class Conversion {
 public:
  Conversion(FacetSource& file, const std::string& name, ModelWriter& writer, ByteSink& sink,
             const WriteOptions& options, const AssemblyPart& part, bool full,
             const Transform& transform)
      : file_(file),
        name_(name),
        writer_(writer),
        sink_(sink),
        options_(options),
        part_(part),
        full_(full),
        transform_(transform) {}

  WriteResult run() {
    WorkProgress unwatched;
    WorkProgress& progress = options_.progress ? *options_.progress : unwatched;
    const bool faces_first = writer_.order() == ListOrder::faces_first;
    // Faces before points without welding need the facets counted first,
    // and whether any has a colour of its own: a pass more.
    const bool counted_first =
        faces_first && !options_.weld && (options_.facet_colors || file_.facet_count() < 0);
    const int64_t later_passes = 1 + (options_.facet_colors ? 1 : 0) + (counted_first ? 1 : 0);
    ProgressScan input(file_, progress, kFirstPassUnits + kLaterPassUnits * later_passes);
    const Rgb diffuse =
        part_.diffuse.value_or(part_.material ? part_.material->diffuse : kProgramDiffuse);
    const FacetColors colours(input.header(), diffuse);
    const bool header_rules = options_.facet_colors && colours.header_colour();
    std::optional<FullMaterial> full;
    if (full_) full = full_material(part_);
    writer_.begin_model({.name = part_.name,
                         .appearance = {header_rules ? *colours.header_colour() : diffuse, full},
                         .transform = transform_,
                         .crease_angle = options_.crease_angle});

    OwnColourScan source(input, colours);
    std::string failure = options_.weld ? welded(source, progress)
                          : faces_first ? faces_then_points(source, progress, counted_first)
                                        : points_then_faces(source, progress);
    if (!failure.empty()) return {false, std::move(failure)};
    if (colours_follow(source) && !hand_colours(source, writer_, sink_, colours))
      return {false, source.error()};
    writer_.end_model();
    progress.done.store(progress.total.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return {};
  }

 private:
  // Known once the first pass is done, before the faces in either order.
  bool colours_follow(const OwnColourScan& source) const {
    return options_.facet_colors && source.any_own();
  }

  // Each returns the failure, empty when there is none.
  std::string points_then_faces(OwnColourScan& source, WorkProgress& progress) {
    int64_t count = 0;
    writer_.begin_points();
    if (!hand_points(source, writer_, sink_, count)) return source.error();
    writer_.end_points();
    writer_.begin_faces(colours_follow(source));
    hand_faces(count, writer_, sink_, progress);
    writer_.end_faces();
    return {};
  }

  std::string faces_then_points(OwnColourScan& source, WorkProgress& progress, bool counted_first) {
    int64_t count = file_.facet_count();
    if (counted_first && (!count_facets(source, sink_, count) || !source.rewind()))
      return source.error();
    writer_.begin_faces(colours_follow(source));
    hand_faces(count, writer_, sink_, progress);
    writer_.end_faces();
    writer_.begin_points();
    int64_t handed = 0;
    if (!hand_points(source, writer_, sink_, handed)) return source.error();
    writer_.end_points();
    return {};
  }

  // Points first, each vertex is handed as the weld numbers it; faces first,
  // the weld hands nothing and the table gives the points after the faces.
  std::string welded(OwnColourScan& source, WorkProgress& progress) {
    const bool faces_first = writer_.order() == ListOrder::faces_first;
    VertexIndex vertices;
    std::vector<uint32_t> corners;
    // A binary file's count is judged against its size, so this room is
    // always less than the file's own.
    if (file_.facet_count() >= 0) corners.reserve(std::size_t(file_.facet_count()) * kCorners);
    std::string refusal;
    if (!faces_first) writer_.begin_points();
    if (!weld(source, vertices, corners, sink_, faces_first ? nullptr : &writer_, refusal))
      return refusal.empty() ? source.error() : name_ + ": " + refusal;
    if (!faces_first) writer_.end_points();
    writer_.begin_faces(colours_follow(source));
    hand_welded_faces(corners, writer_, sink_, progress);
    writer_.end_faces();
    if (faces_first) {
      writer_.begin_points();
      hand_table_points(vertices, writer_, sink_);
      writer_.end_points();
    }
    return {};
  }

  FacetSource& file_;
  const std::string& name_;
  ModelWriter& writer_;
  ByteSink& sink_;
  const WriteOptions& options_;
  const AssemblyPart& part_;
  const bool full_;
  const Transform& transform_;
};

// The inputs, to the output's opening: a regular file any of them reaches
// is refused, so the output can never cut a file being read.
class HeldInputs final : public HeldFiles {
 public:
  void add(std::optional<FileIdentity> input) {
    if (input) inputs_.push_back(*input);
  }
  bool holds(const FileIdentity& file) const override {
    return std::find(inputs_.begin(), inputs_.end(), file) != inputs_.end();
  }

 private:
  std::vector<FileIdentity> inputs_;
};

// The part's options for a shape, with the scene's for its solid over them.
void take_solid_look(AssemblyPart& shape, const AssemblyPart& part, std::string_view solid) {
  const auto own = part.solids.find(solid);
  if (own == part.solids.end()) return;
  if (own->second.diffuse) shape.diffuse = own->second.diffuse;
  if (own->second.material) shape.material = own->second.material;
  if (own->second.transparency) shape.transparency = own->second.transparency;
  if (!own->second.name.empty()) shape.name = own->second.name;
}

// Every field of the material is written in an assembly, or where a
// material or a transparency asks for it.
bool full_for(const AssemblyPart& shape, bool assembly) {
  return assembly || shape.material || shape.transparency;
}

// A part's shapes: the file's one, or one per solid, each named after it.
WriteResult convert_part(OpenedPart& part, const AssemblyPart& options_of_part, bool assembly,
                         ModelWriter& writer, ByteSink& sink, const WriteOptions& options,
                         const Transform& transform) {
  if (one_shape(part.solids)) {
    AssemblyPart shape = options_of_part;
    if (!part.solids.empty()) take_solid_look(shape, options_of_part, part.solids.front().name);
    return Conversion(*part.reader, part.name, writer, sink, options, shape,
                      full_for(shape, assembly), transform)
        .run();
  }
  AssemblyPart file_look = options_of_part;
  file_look.solids.clear();
  if (file_look.name.empty()) file_look.name = part_name(options_of_part.path);
  WriteResult result;
  for (std::size_t solid = 0; solid < part.solids.size() && result.ok && !sink.halted(); ++solid) {
    AssemblyPart shape = file_look;
    if (!part.solids[solid].name.empty()) shape.name = part.solids[solid].name;
    take_solid_look(shape, options_of_part, part.solids[solid].name);
    const std::unique_ptr<FacetSource> source = solid_source(part, solid, options);
    result = Conversion(*source, part.name, writer, sink, options, shape, full_for(shape, assembly),
                        transform)
                 .run();
  }
  return result;
}

// The inputs are opened and judged first: a file that cannot be converted
// leaves an existing output as it was. The output is then cut and written in
// place, so links, mode and owner stay and no file of another name is made.
WriteResult convert_parts(OsFileSystem& files, std::span<const AssemblyPart> parts, bool assembly,
                          const std::string& output_path, const WriteOptions& options,
                          const OutputFormat& format) {
  const float scale = options.scale.value_or(kProgramScale);
  std::vector<OpenedPart> opened_parts(parts.size());
  HeldInputs held;
  Bounds every_part;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    WriteOptions part_options = options;
    if (parts[at].form) part_options.form = *parts[at].form;
    std::string refusal = open_part(files, parts[at].path, part_options, scale, opened_parts[at]);
    // A stop that came while an input was judged leaves the output as it was.
    if (const int signal = options.stop_signal ? options.stop_signal->load() : 0; signal != 0)
      return stopped_by(signal);
    if (!refusal.empty()) return {false, std::move(refusal)};
    held.add(opened_parts[at].file->identity());
    every_part.merge(opened_parts[at].bounds);
  }
  const Transform transform = placed_transform(options.placement, scale, every_part);

  const std::string output_name = terminal_safe(output_path);
  const OpenRequest output_request{
      .write = true, .create = true, .truncate_nonempty = true, .held = &held};
  OpenResult opened = files.open(output_path, output_request);
  if (opened.code != raw::kOk) return {false, open_failure(output_name, opened, true)};
  const std::unique_ptr<OsFile> output = std::move(opened.file);
  const std::unique_ptr<SinkDrain> drain = format.make_drain(*output);
  ByteSink sink(*drain, options.stop_signal);
  const std::unique_ptr<ModelWriter> writer = format.make_writer(sink, {.exact = options.exact});
  writer->begin_file();
  if (options.placement.viewpoint) writer->viewpoint(framing_viewpoint(every_part, transform));
  WriteResult result;
  for (std::size_t at = 0; at < parts.size() && result.ok && !sink.halted(); ++at) {
    OpenedPart& part = opened_parts[at];
    result = convert_part(part, parts[at], assembly, *writer, sink, options, transform);
    // Its facets held in memory go with it.
    part.reader.reset();
  }
  if (result.ok) writer->end_file();
  const int32_t written = sink.finish();
  if (sink.stopped_by() != 0) return stopped_by(sink.stopped_by());
  if (result.ok && written != raw::kOk)
    result = {false, write_failure(output_name, written, sink.failure_cause())};
  else if (!result.ok)
    result.error += "; " + output_name + " holds only what was written before it";
  return result;
}

}  // namespace

WriteResult convert_stl(const std::string& input_path, const std::string& output_path,
                        const WriteOptions& options) {
  return convert_stl(system_files(), input_path, output_path, options);
}

// The format named in the options, or the one the output's ending picks.
WriteResult convert_stl(OsFileSystem& files, const std::string& input_path,
                        const std::string& output_path, const WriteOptions& options) {
  const OutputFormat* format = output_format(output_path, options.format);
  if (!format) return {false, "no output format is named " + terminal_safe(options.format)};
  return convert_stl(files, input_path, output_path, options, *format);
}

// The file's only model, in the program's material unless a material or a
// transparency asks for every field.
WriteResult convert_stl(OsFileSystem& files, const std::string& input_path,
                        const std::string& output_path, const WriteOptions& options,
                        const OutputFormat& format) {
  const AssemblyPart only{.path = input_path,
                          .diffuse = options.diffuse,
                          .material = options.material,
                          .transparency = options.transparency,
                          .name = options.name,
                          .solids = {},
                          .form = {}};
  return convert_parts(files, std::span(&only, 1), false, output_path, options, format);
}

WriteResult convert_assembly(OsFileSystem& files, std::span<const AssemblyPart> parts,
                             const std::string& output_path, const WriteOptions& options) {
  const OutputFormat* format = output_format(output_path, options.format);
  if (!format) return {false, "no output format is named " + terminal_safe(options.format)};
  return convert_assembly(files, parts, output_path, options, *format);
}

// Each part's shape is named after its file unless it was given a name.
WriteResult convert_assembly(OsFileSystem& files, std::span<const AssemblyPart> parts,
                             const std::string& output_path, const WriteOptions& options,
                             const OutputFormat& format) {
  std::vector<AssemblyPart> named(parts.begin(), parts.end());
  for (AssemblyPart& part : named)
    if (part.name.empty()) part.name = part_name(part.path);
  return convert_parts(files, named, true, output_path, options, format);
}

std::string part_name(std::string_view path) {
  const std::size_t slash = path.find_last_of(kBackslashSeparatesFolders ? "/\\" : "/");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  // A name the writers can make a DEF name of, however the file is named.
  return base.empty() ? std::string("part") : std::string(base);
}

}  // namespace stl2wrl::pipeline
