#include "pipeline/text_stl_halves.h"

#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "pipeline/text_stl_reader.h"

namespace stl2wrl::pipeline {
namespace {

// Far more than a few facets' lines: a file without a facet line this close
// to its middle is not worth splitting.
constexpr std::size_t kSplitSearchBytes = 64 * 1024;

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// True when the word "facet", in any case, stands whole at `at`.
bool is_facet_at(std::string_view text, std::size_t at) {
  constexpr std::string_view kFacet = "facet";
  if (text.size() - at <= kFacet.size()) return false;
  return is_keyword(text.substr(at, kFacet.size()), kFacet) &&
         is_word_blank(text[at + kFacet.size()]);
}

}  // namespace

// Each run of blanks is passed once: a window of line ends alone costs no
// more than one of words.
int64_t find_facet_line(OsFile& file, int64_t from) {
  const auto window = std::make_unique_for_overwrite<char[]>(kSplitSearchBytes);
  const TransferResult got = file.read_at(from, window.get(), kSplitSearchBytes);
  if (got.code != raw::kOk) return -1;
  const std::string_view text(window.get(), std::size_t(got.count));
  for (std::size_t at = 0; at != text.size();) {
    if (!is_line_end(text[at++])) continue;
    while (at != text.size() && is_word_blank(text[at])) ++at;
    if (is_facet_at(text, at)) return from + int64_t(at);
  }
  return -1;
}

// Both halves read the one file at once: read_at takes its own offset and
// keeps no position between calls.
bool read_text_halves(OsFile& file, const std::string& name, int64_t split, HeldFacets& held,
                      const std::atomic<int>* stop_signal, Bounds* bounds) {
  TextStlReader first_reader;
  TextStlReader second_reader;
  first_reader.open_part(file, name, 0, split);
  second_reader.open_part(file, name, split, file.size());
  first_reader.watch_stop(stop_signal);
  second_reader.watch_stop(stop_signal);
  HeldFacets first;
  HeldFacets second;
  // Each half its own, joined when both stand for the file.
  Bounds first_bounds = bounds ? *bounds : Bounds();
  Bounds second_bounds = first_bounds;
  Bounds* const first_taking = bounds ? &first_bounds : nullptr;
  Bounds* const second_taking = bounds ? &second_bounds : nullptr;
  bool first_held = false;
  try {
    std::thread first_half([&] { first_held = first.take_all(first_reader, first_taking); });
    const bool second_held = second.take_all(second_reader, second_taking);
    first_half.join();
    if (!first_held || !second_held) return false;
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the file is read in one piece
  }
  if (!first_reader.error().empty() || !first_reader.inside_solid() ||
      !second_reader.error().empty())
    return false;
  first.keep_solids(first_reader.solids());
  second.keep_solids(second_reader.solids());
  held.append(std::move(first));
  held.append(std::move(second));
  if (bounds) {
    bounds->merge(first_bounds);
    bounds->merge(second_bounds);
  }
  return true;
}

bool read_text_in_halves(OsFile& file, const std::string& name, HeldFacets& held,
                         const std::atomic<int>* stop_signal, Bounds* bounds) {
  const int64_t size = file.size();
  if (size < kSmallestFileInHalves) return false;
  const int64_t split = find_facet_line(file, size / 2);
  return split > 0 && read_text_halves(file, name, split, held, stop_signal, bounds);
}

}  // namespace stl2wrl::pipeline
