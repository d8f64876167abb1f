// The text STL reader against a reader of the whole file in memory: the same
// facets in the same order, the same solids (names, first facets, where
// their facets start), and the same message for a malformed file, on
// the first pass and again after a rewind. The first byte asks for blank
// padding in front, sized so that the reader's 64 KB buffer edge falls at one
// of 64 places from just before the text to well inside it: a run of blanks
// or a word straddles it; some inputs have a whole buffer of blanks more.
// The file read in two halves, split at a facet line the last byte points
// near, must hold the same facets and solids, or refuse exactly when the
// file is malformed.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pipeline/held_facets.h"
#include "pipeline/text_stl_halves.h"
#include "pipeline/text_stl_reader.h"
#include "runtime/files/os_file.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl::fuzz {
namespace {

using pipeline::Facet;

// The reader's buffer: its edges are where a word may be cut.
constexpr std::size_t kBufferBytes = 64 * 1024;
// Where the edge falls in the text: from this many bytes before it, in
// steps that are not a power of two, across most of the longest input.
constexpr std::size_t kEdgeBefore = 64;
constexpr std::size_t kEdgeStep = 61;
// More facets than any input of this size holds; a reader that never ends
// is caught here.
constexpr std::size_t kMostFacets = 1'000'000;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool same_letters(const std::string& word, const char* keyword) {
  if (word.size() != std::strlen(keyword)) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
  return true;
}

// The grammar read straight from a string: words between blanks, keywords in
// any case; "solid" and "endsolid" take the rest of their line as a name;
// CR, LF and CRLF end a line; a byte-order mark in front is skipped.
class ModelReader {
 public:
  // `text` begins with `padding` copies of `blank`, which the model steps
  // over by counting rather than byte by byte.
  ModelReader(const std::string& text, std::string path, std::size_t padding, char blank)
      : text_(text), path_(std::move(path)), at_(padding) {
    if (blank == '\n') line_ += static_cast<long>(padding);
    if (padding == 0 && text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  std::vector<Facet> facets;
  // Each solid with facets: the rest of its line less the blanks around it,
  // to the longest name kept; its first facet; where its facets start.
  std::vector<pipeline::TextSolid> solids;
  std::string error;

  void read_all() {
    bool seen_solid = false;
    for (;;) {
      if (!next_word()) {
        if (!seen_solid) fail("expected 'solid'");
        return;
      }
      if (!same_letters(word_, "solid")) return fail("expected 'solid'");
      seen_solid = true;
      pipeline::TextSolid solid;
      solid.name = rest_of_line();
      solid.first_facet = int64_t(facets.size());
      solid.offset = int64_t(at_);
      for (;;) {
        if (!next_word()) return fail("expected 'facet' or 'endsolid'");
        if (same_letters(word_, "endsolid")) {
          skip_line();
          if (solid.first_facet != int64_t(facets.size())) solids.push_back(solid);
          break;
        }
        if (!same_letters(word_, "facet")) return fail("expected 'facet' or 'endsolid'");
        Facet facet;
        float normal;
        if (!keyword("normal")) return;
        for (int i = 0; i < 3; ++i)
          if (!number(normal)) return;
        if (!keyword("outer") || !keyword("loop")) return;
        for (int corner = 0; corner < 3; ++corner) {
          if (!keyword("vertex")) return;
          for (int axis = 0; axis < 3; ++axis)
            if (!number(facet.vertices[std::size_t(corner * 3 + axis)])) return;
        }
        if (!keyword("endloop") || !keyword("endfacet")) return;
        facets.push_back(facet);
      }
    }
  }

 private:
  bool next_word() {
    while (at_ < text_.size() && is_space(text_[at_])) step();
    word_line_ = line_;
    word_.clear();
    while (at_ < text_.size() && !is_space(text_[at_])) {
      word_ += text_[at_];
      step();
    }
    return !word_.empty();
  }
  void step() {
    const bool crlf = text_[at_] == '\n' && at_ > 0 && text_[at_ - 1] == '\r';
    if ((text_[at_] == '\n' && !crlf) || text_[at_] == '\r') ++line_;
    ++at_;
  }
  // The line's bytes after the word, less the blanks around them, to the
  // longest name kept; the line end is taken too.
  std::string rest_of_line() {
    std::string rest;
    while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') rest += text_[at_++];
    skip_line();
    const std::size_t first = rest.find_first_not_of(" \t\v\f");
    if (first == std::string::npos) return {};
    rest = rest.substr(first, pipeline::kLongestSolidName);
    return rest.substr(0, rest.find_last_not_of(" \t\v\f") + 1);
  }
  void skip_line() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      step();
      if (c == '\n' || c == '\r') return;
    }
  }
  bool keyword(const char* expected) {
    if (next_word() && same_letters(word_, expected)) return true;
    fail(std::string("expected '") + expected + "'");
    return false;
  }
  bool number(float& value) {
    if (!next_word()) {
      fail("expected a number");
      return false;
    }
    const char* start = word_.c_str();
    char* end = nullptr;
    value = std::strtof(start, &end);
    if (end != start + word_.size() || is_hexadecimal()) {
      fail("expected a number");
      return false;
    }
    // A decimal past the largest float would be an infinity: refused; the
    // words "inf" and "infinity" are taken.
    const std::size_t sign = word_[0] == '+' || word_[0] == '-' ? 1 : 0;
    if (std::isinf(value) && std::tolower(static_cast<unsigned char>(word_[sign])) != 'i') {
      fail("a number beyond single precision");
      return false;
    }
    // A NaN's payload is not kept, its sign is.
    if (std::isnan(value)) value = std::copysign(std::numeric_limits<float>::quiet_NaN(), value);
    return true;
  }
  // Taken by strtof, not by the reader.
  bool is_hexadecimal() const {
    const std::size_t digits = word_[0] == '+' || word_[0] == '-' ? 1 : 0;
    return word_.size() > digits + 1 && word_[digits] == '0' &&
           (word_[digits + 1] == 'x' || word_[digits + 1] == 'X');
  }
  void fail(const std::string& what) {
    if (!error.empty()) return;
    std::string found = "the end of the file";
    if (!word_.empty())
      found = std::string("'").append(terminal_safe(word_, kQuotedWordBytes)) + "'";
    error = path_ + ": line " + std::to_string(word_line_) + ": " + what + ", found " + found;
  }

  const std::string& text_;
  std::string path_;
  std::size_t at_;
  long line_ = 1;
  long word_line_ = 1;
  std::string word_;
};

bool same_bits(const Facet& a, const Facet& b) {
  return std::memcmp(a.vertices.data(), b.vertices.data(), sizeof a.vertices) == 0 &&
         a.attribute == b.attribute;
}

bool same_solids(const std::vector<pipeline::TextSolid>& a,
                 const std::vector<pipeline::TextSolid>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.first_facet == y.first_facet && x.offset == y.offset;
  });
}

void check_pass(pipeline::TextStlReader& reader, const ModelReader& model, const char* pass) {
  const std::string where = std::string(" (") + pass + ")";
  std::size_t read = 0;
  Facet facet;
  while (reader.next(facet)) {
    check(read < model.facets.size(), "more facets than the file holds" + where);
    check(same_bits(facet, model.facets[read]),
          "facet " + std::to_string(read) + " differs" + where);
    check(++read < kMostFacets, "the reader does not end");
  }
  check(read == model.facets.size(), "fewer facets than the file holds" + where);
  check(reader.error() == model.error,
        "message \"" + reader.error() + "\", expected \"" + model.error + "\"" + where);
  check(!model.error.empty() || same_solids(reader.solids(), model.solids),
        "the solids differ" + where);
}

void check_halves(stl2wrl::OsFile& file, std::size_t size, uint8_t pointer,
                  const ModelReader& model) {
  constexpr std::size_t kPointerSteps = 256;
  const int64_t split = pipeline::find_facet_line(file, int64_t(size * pointer / kPointerSteps));
  if (split <= 0) return;
  pipeline::HeldFacets held;
  const bool whole = pipeline::read_text_halves(file, "in.stl", split, held);
  check(whole == model.error.empty(), std::string("the halves ") + (whole ? "took" : "refused") +
                                          " the file; its reading: \"" + model.error + "\"");
  std::size_t read = 0;
  Facet facet;
  while (held.next(facet)) {
    check(read < model.facets.size(), "the halves hold more facets than the file");
    check(same_bits(facet, model.facets[read]),
          "facet " + std::to_string(read) + " differs (halves)");
    ++read;
  }
  check(!whole || read == model.facets.size(), "the halves hold fewer facets than the file");
  check(!whole || same_solids(held.solids(), model.solids), "the halves' solids differ");
}

std::size_t padding_for(uint8_t first) {
  if ((first & 0x08) == 0) return 0;
  const std::size_t place = (first & 0x07) | ((first & 0x70) >> 1);  // 0 to 63
  const std::size_t buffers = (first & 0x0F) == 0x0F ? 2 : 1;
  return buffers * kBufferBytes + kEdgeBefore - place * kEdgeStep;
}

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace stl2wrl::fuzz;
  if (size == 0) return 0;
  // Bit 3: padding or none (an unpadded text is the common case); bits 0-2
  // and 4-6: where the edge falls; bit 7: spaces or line feeds; all of bits
  // 0-3: a whole buffer of blanks more, so that the reader refills on blanks.
  const std::size_t padding = padding_for(data[0]);
  const char blank = (data[0] & 0x80) != 0 ? '\n' : ' ';
  // Kept from input to input: a text this long would take fresh pages each time.
  static std::string text;
  text.assign(padding, blank);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string path = scratch_folder() + "/in.stl";
  write_bytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ModelReader model(text, path, padding, blank);
  model.read_all();

  stl2wrl::OpenResult opened = stl2wrl::system_files().open(path, {.read = true});
  check(opened.code == stl2wrl::raw::kOk, "cannot open the file just written");
  stl2wrl::pipeline::TextStlReader reader;
  reader.open(*opened.file, path);
  check_pass(reader, model, "first pass");
  if (model.error.empty()) {
    check(reader.rewind(), "rewind failed: " + reader.error());
    check_pass(reader, model, "after rewind");
  }
  check_halves(*opened.file, text.size(), data[size - 1], model);
  return 0;
}
