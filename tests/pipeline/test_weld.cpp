// Welding: each distinct vertex (by its exact bits) written once, in order of
// first appearance, and every face index pointing at the right one.

#include <cstdio>
#include <cstdlib>

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

pipeline::WriteOptions welded() {
  pipeline::WriteOptions options;
  options.weld = true;
  return options;
}

// The lines between `from` and the next line that is `to` alone.
std::vector<std::string> lines_between(const std::string& text, const std::string& from,
                                       const std::string& to) {
  // `from` need only be the end of a line, since the search is for its text followed by "\r\n". If
  // it is missing, the failure is recorded but the test goes on with an empty list. If no line
  // equals `to`, everything up to the last "\r\n" is returned.
  std::vector<std::string> lines;
  std::size_t at = text.find(from + "\r\n");
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return lines;
  // Steps over `from` and the two bytes of "\r\n", to the start of the next line.
  at += from.size() + 2;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (text.compare(at, end - at, to) == 0) break;
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

std::vector<std::string> point_lines(const std::string& vrml) {
  return lines_between(vrml, "             point [", "]");
}

// The coordIndex entries as numbers.
std::vector<long> index_entries(const std::string& vrml) {
  const std::size_t from = vrml.find("  coordIndex [\r\n");
  const std::size_t to = vrml.find("]", from);
  std::vector<long> entries;
  // 16 is the length of the opening line searched for above: 14 characters and "\r\n".
  const std::string text = vrml.substr(from + 16, to - from - 16);
  // A number counts only once a comma follows it, so what comes after the last comma is dropped.
  // strtol skips the spaces and line ends before a number: " 0 , 1 , 2 ,-1 , " gives 0, 1, 2, -1.
  for (std::size_t at = 0, comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
    entries.push_back(std::strtol(text.substr(at, comma - at).c_str(), nullptr, 10));
  return entries;
}

TEST_F(PipelineTest, ASquaresSharedCornersComeOnce) {
  // The two triangles share the corners 0 0 0 and 1 1 0, so six corners make four points. The
  // second facet reuses 0 and 2 and adds only 3.
  const std::string stl =
      stl_bytes(2, facets_from({{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}}));
  EXPECT_SAME_BYTES(direct_output(stl, welded()),
                    vrml_text({" 0  0  0 ,", " 1  0  0 ,", " 1  1  0 ,", " 0  1  0 ,"},
                              {" 0 , 1 , 2 ,-1 , 0 , 2 , 3 ,-1 , ", " ]"}));
}

TEST_F(PipelineTest, NoFacetsWeldedGiveTheProgramsBytesWithoutAnIndex) {
  const std::string stl = stl_bytes(0, {});
  EXPECT_SAME_BYTES(direct_output(stl, welded()), without_index_entries(program_output(stl)));
}

// A cube: 12 facets, 8 corners. Each welded index must name the point the
// unwelded output has at that corner, and the points come in order of first use.
TEST_F(PipelineTest, ACubesIndicesNameTheSamePoints) {
  std::vector<std::array<float, 9>> rows;
  const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Two triangles for each side, as numbers into `c`. The first four facets already use all eight
  // corners: 0 2 1, then 3, then 4 5 6, then 7. The other eight add no point.
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces)
    rows.push_back({c[f[0]][0], c[f[0]][1], c[f[0]][2], c[f[1]][0], c[f[1]][1], c[f[1]][2],
                    c[f[2]][0], c[f[2]][1], c[f[2]][2]});
  const std::string stl = stl_bytes(12, facets_from(rows));
  const std::string plain = direct_output(stl);
  const std::string weld = direct_output(stl, welded());

  const std::vector<std::string> all = point_lines(plain), distinct = point_lines(weld);
  ASSERT_EQ(all.size(), 36u);
  ASSERT_EQ(distinct.size(), 8u);
  // First appearance: corners 0, 2, 1, 3, then 4, 5, 6, 7.
  const int order[8] = {0, 2, 1, 3, 4, 5, 6, 7};
  for (int i = 0; i < 8; ++i) {
    const float* p = c[order[i]];
    char expected[32];
    // The coordinates are all 0 or 1, so printing them as integers loses nothing.
    std::snprintf(expected, sizeof expected, " %d  %d  %d ,", int(p[0]), int(p[1]), int(p[2]));
    EXPECT_EQ(distinct[std::size_t(i)], expected);
  }
  const std::vector<long> entries = index_entries(weld);
  ASSERT_EQ(entries.size(), 12u * 4u);
  for (std::size_t facet = 0; facet < 12; ++facet) {
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const long number = entries[facet * 4 + corner];
      // Checked before use: a number out of range would read outside `distinct`.
      ASSERT_TRUE(number >= 0 && number < 8) << number;
      EXPECT_EQ(distinct[std::size_t(number)], all[facet * 3 + corner])
          << "facet " << facet << " corner " << corner;
    }
    EXPECT_EQ(entries[facet * 4 + 3], -1);
  }
}

// -0 and +0 are equal numbers but different bits: two vertices.
TEST_F(PipelineTest, WeldingGoesByBitsNotByValue) {
  // The first facet's corners differ only in the sign of a zero, in x and then in z, so they are
  // points 0, 1 and 2. All three corners of the second are plain zeros and fall on point 0.
  const std::string stl =
      stl_bytes(2, facets_from({{0, 0, 0, -0.0f, 0, 0, 0, 0, -0.0f}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  const std::string weld = direct_output(stl, welded());
  // The expected lines come from the unwelded output, so the test does not depend on how -0 is
  // printed.
  const std::vector<std::string> all = point_lines(program_output(stl));
  EXPECT_EQ(point_lines(weld), (std::vector<std::string>{all[0], all[1], all[2]}));
  EXPECT_EQ(index_entries(weld), (std::vector<long>{0, 1, 2, -1, 0, 0, 0, -1}));
}

TEST_F(PipelineTest, WeldedTextMatchesWeldedBinary) {
  const std::string text =
      "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
      "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\n"
      "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n";
  // The text holds the same two facets as the binary file below, so only the form read differs.
  pipeline::WriteOptions text_weld = welded();
  text_weld.form = pipeline::StlForm::text;
  const std::string binary =
      stl_bytes(2, facets_from({{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}}));
  EXPECT_SAME_BYTES(direct_output(text, text_weld), direct_output(binary, welded()));
}

}  // namespace
}  // namespace stl2wrl::testing
