#include "pipeline/opened_part.h"

#include <algorithm>
#include <atomic>

#include "pipeline/binary_stl_reader.h"
#include "pipeline/conversion_messages.h"
#include "pipeline/held_facets.h"
#include "pipeline/stl_form.h"
#include "pipeline/text_stl_halves.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl::pipeline {
namespace {

// Passes the facets through and ends the pass at the first facet with a
// coordinate that no VRML number can hold, naming it.
class FiniteScan final : public FacetSource {
 public:
  FiniteScan(FacetSource& source, const std::string& name) : source_(source), name_(name) {}
  bool next(Facet& facet) override {
    if (!source_.next(facet)) {
      error_ = source_.error();
      return false;
    }
    ++delivered_;
    if (has_non_finite(facet.vertices)) {
      error_ = non_finite_error(name_, delivered_);
      return false;
    }
    return true;
  }
  bool rewind() override {
    delivered_ = 0;
    const bool rewound = source_.rewind();
    error_ = source_.error();
    return rewound;
  }

 private:
  FacetSource& source_;
  const std::string& name_;
  int64_t delivered_ = 0;
};

// A malformed text file is found at any line: the whole file is read before
// the output is cut, so that it leaves an existing output as it was; so is a
// coordinate the output cannot hold, when `finite_only`. The facets are kept
// from that one reading (about an eighth of the text's size), in two halves
// at once where the file is large; only when memory runs out is the file
// read again for each pass. Returns the refusal, empty when there is none;
// `solids` gets the file's solids, `facets` its facets.
std::string open_text(OsFile& file, const std::string& name, const WriteOptions& options,
                      std::unique_ptr<FacetSource>& reader, Bounds* bounds,
                      std::vector<TextSolid>& solids, int64_t& facets) {
  auto held = std::make_unique<HeldFacets>();
  if (read_text_in_halves(file, name, *held, options.stop_signal, bounds)) {
    // Held in memory: judging the facets costs no second reading.
    const int64_t facet = options.finite_only ? held->first_non_finite() : 0;
    if (facet != 0) return non_finite_error(name, facet);
    solids = held->solids();
    facets = held->facet_count();
    reader = std::move(held);
    return {};
  }
  auto text = std::make_unique<TextStlReader>();
  text->open(file, name);
  text->watch_stop(options.stop_signal);
  FiniteScan judged(*text, name);
  const bool kept =
      held->take_all(options.finite_only ? static_cast<FacetSource&>(judged) : *text, bounds);
  if (!judged.error().empty()) return judged.error();
  if (!text->error().empty()) return text->error();
  solids = text->solids();
  facets = text->facets_read();
  if (!kept) {
    if (!text->rewind()) return text->error();
    reader = std::move(text);
    return {};
  }
  reader = std::move(held);
  return {};
}

// A binary file's bounds: a pass of its own, before the output is cut.
bool take_bounds(FacetSource& source, Bounds& bounds) {
  Facet facet;
  while (source.next(facet)) bounds.add(facet.vertices);
  return source.error().empty() && source.rewind();
}

// Reads the header and judges it, before anything is written; `bounds`,
// when given, takes every facet. Returns the refusal, empty when there is
// none; `solids` and `facets` get a text file's solids and facets.
std::string open_reader(OsFile& file, const std::string& name, const WriteOptions& options,
                        std::unique_ptr<FacetSource>& reader, Bounds* bounds,
                        std::vector<TextSolid>& solids, int64_t& facets) {
  StlForm form = options.form;
  if (form == StlForm::detect) form = looks_like_text_stl(file) ? StlForm::text : StlForm::binary;
  if (form == StlForm::text) return open_text(file, name, options, reader, bounds, solids, facets);
  auto binary = std::make_unique<BinaryStlReader>();
  const bool opened = binary->open(file, name);
  // Streamed: such a facet is found when the writing reaches it.
  if (options.finite_only) binary->refuse_non_finite();
  reader = std::move(binary);
  if (!opened) return reader->error();
  if (bounds && !take_bounds(*reader, *bounds)) return reader->error();
  return {};
}

// One solid of a text file whose facets could not be held in memory: read
// again from its first facet for each pass, up to its last.
class SolidReadAgain final : public FacetSource {
 public:
  SolidReadAgain(OsFile& file, const std::string& name, const TextSolid& solid, int64_t count,
                 const std::atomic<int>* stop_signal)
      : file_(file), name_(name), offset_(solid.offset), count_(count) {
    reader_.watch_stop(stop_signal);
    rewind();
  }
  bool next(Facet& facet) override {
    if (delivered_ == count_) return false;
    if (!reader_.next(facet)) {
      error_ = reader_.error().empty() ? name_ + ": ended early" : reader_.error();
      return false;
    }
    ++delivered_;
    return true;
  }
  bool rewind() override {
    reader_.open_part(file_, name_, offset_, file_.size());
    delivered_ = 0;
    return true;
  }
  int64_t facet_count() const override { return count_; }

 private:
  OsFile& file_;
  const std::string& name_;
  const int64_t offset_, count_;
  TextStlReader reader_;
  int64_t delivered_ = 0;
};

}  // namespace

std::string open_part(OsFileSystem& files, const std::string& path, const WriteOptions& options,
                      float scale, OpenedPart& part) {
  part.name = terminal_safe(path);
  OpenResult in = files.open(path, OpenRequest{.read = true});
  if (in.code != raw::kOk) return open_failure(part.name, in, false);
  // The readers and the sink keep buffers of their own, none smaller than
  // a BufferedFile's: another one in front would only copy every byte again.
  part.file = std::move(in.file);
  // Welding and facet colours pass over the file again: a pipe cannot.
  if (!part.file->can_seek())
    return part.name + ": not a file that can be read again (a pipe or a device)";
  part.bounds = Bounds(placement_map(options.placement, scale));
  Bounds* const bounds = options.placement.needs_bounds() ? &part.bounds : nullptr;
  return open_reader(*part.file, part.name, options, part.reader, bounds, part.solids,
                     part.text_facets);
}

bool one_shape(const std::vector<TextSolid>& solids) {
  return std::all_of(solids.begin(), solids.end(),
                     [&](const TextSolid& solid) { return solid.name == solids.front().name; });
}

std::unique_ptr<FacetSource> solid_source(OpenedPart& part, std::size_t solid,
                                          const WriteOptions& options) {
  const int64_t first = part.solids[solid].first_facet;
  const int64_t end =
      solid + 1 < part.solids.size() ? part.solids[solid + 1].first_facet : part.text_facets;
  if (const auto* held = dynamic_cast<const HeldFacets*>(part.reader.get()))
    return std::make_unique<HeldFacets::Range>(*held, first, end - first);
  return std::make_unique<SolidReadAgain>(*part.file, part.name, part.solids[solid], end - first,
                                          options.stop_signal);
}

}  // namespace stl2wrl::pipeline
