#pragma once
// The program writes its last facet's face twice more after its loop; the
// direct writer writes each face once. Tests and fuzzers compare the two
// through this.

#include <string>
#include <string_view>

namespace stl2wrl::testing {

// The program's text with its two repeated faces taken out: the last eight
// index entries and the one line break among them. Everything else stays,
// so what remains is still checked byte for byte.
inline std::string without_repeated_faces(std::string program) {
  constexpr std::string_view kIndexStart = "  coordIndex [\r\n";
  constexpr std::string_view kBreak = " \r\n ";
  constexpr int kRepeatedEntries = 8;
  const std::size_t start = program.find(kIndexStart);
  if (start == std::string::npos) return program;
  const std::size_t entries = start + kIndexStart.size();
  const std::size_t end = program.find("]\r\n", entries);
  if (end == std::string::npos) return program;
  // Each entry ends in a comma: the ninth from the end ends the last facet's.
  std::size_t cut = end;
  for (int i = 0; i <= kRepeatedEntries; ++i) {
    cut = program.rfind(',', cut - 1);
    if (cut == std::string::npos || cut < entries) return program;  // no facets
  }
  // A break right after the last facet's entries is that facet's own.
  const bool break_of_the_facets = program.compare(cut + 1, kBreak.size(), kBreak) == 0;
  program.replace(cut + 1, end - cut - 1, break_of_the_facets ? kBreak : "");
  return program;
}

}  // namespace stl2wrl::testing
