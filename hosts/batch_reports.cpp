/*
 * Passes a facet count from one process to another as a line of standard error: the converting run
 * writes it behind a fixed prefix, and the reading side searches the collected text for that same
 * prefix, so the two cannot drift apart. The hint about text input goes to the same stream.
 */
#include "hosts/batch_reports.h"

#include <iostream>
#include <string_view>

#include "hosts/batch_files.h"
#include "pipeline/stl_form.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// Written after everything else the conversion says, on a line of its own.
constexpr std::string_view kConvertedNote = "stl2wrl-batch: facets converted: ";

}  // namespace

void hint_at_text_stl(const std::string& input_path) {
  if (pipeline::looks_like_text_stl(input_path, batch_files()) &&
      pipeline::text_stl_reader_takes(input_path, batch_files())) {
    std::cerr << "stl2wrl-batch: " << terminal_safe(input_path)
              << " looks like a text STL file; --text-stl reads it\n";
  }
}

void tell_converted(const WorkProgress& progress) {
  std::cerr << kConvertedNote << progress.facets.load(std::memory_order_relaxed) << '\n';
}

std::optional<std::string> converted_facets(const std::string& said) {
  // The last note counts, and only at the start of a line: "x\nstl2wrl-batch: facets converted:
  // 12\r\n" gives "12".
  const std::size_t note = said.rfind(kConvertedNote);
  if (note == std::string::npos || (note != 0 && said[note - 1] != '\n')) return std::nullopt;
  const std::size_t from = note + kConvertedNote.size();
  const std::size_t end = said.find_first_of("\r\n", from);
  std::string count = said.substr(from, end == std::string::npos ? end : end - from);
  // A missing or non-digit count is no answer.
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return count;
}

}  // namespace stl2wrl
