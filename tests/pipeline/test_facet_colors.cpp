// Facet colours from the attribute bits, in both habits: with a "COLOR="
// header (bit 15 clear = own colour, red low) and without (bit 15 set = own
// colour, blue low); one colour per face.

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

pipeline::WriteOptions with_facet_colours() {
  pipeline::WriteOptions options;
  options.facet_colors = true;
  return options;
}

constexpr uint16_t kOwn = 0x8000;  // bit 15
constexpr uint16_t kLowFive = 31, kMidFive = 31 << 5, kHighFive = 31 << 10;

const std::string kProgramDiffuseLine = "            diffuseColor .9 .9 .9 ";
const std::string kProgramEnd = "]\r\n  }\r\n }\r\n]\r\n}\r\n";

// A header "COLOR=" and the bytes red, green, blue, alpha.
std::string colour_header(unsigned char r, unsigned char g, unsigned char b) {
  std::string header = "made by a scanner COLOR=";
  header += char(r);
  header += char(g);
  header += char(b);
  header += char(255);
  return header;
}

std::vector<Facet> with_attributes(const std::vector<uint16_t>& attributes) {
  std::vector<std::array<float, 9>> rows;
  for (std::size_t i = 0; i < attributes.size(); ++i)
    rows.push_back({float(i), 0, 0, 1, float(i), 0, 0, 1, float(i)});
  std::vector<Facet> facets = facets_from(rows);
  for (std::size_t i = 0; i < facets.size(); ++i) facets[i].attribute = attributes[i];
  return facets;
}

// The program's output for the same facets, with its diffuse line replaced
// and the colour node inserted after the coordIndex entries.
std::string expected_with(const std::string& program, const std::string& diffuse_line,
                          const std::vector<std::string>& colour_lines) {
  std::string text = program;
  const std::size_t diffuse = text.find(kProgramDiffuseLine);
  EXPECT_NE(diffuse, std::string::npos);
  text.replace(diffuse, kProgramDiffuseLine.size(), diffuse_line);
  if (colour_lines.empty()) return text;
  std::string node = "]\r\n  colorPerVertex FALSE\r\n  color\r\n  Color {\r\n     color [\r\n";
  for (const std::string& line : colour_lines) node += line + "\r\n";
  node += "]\r\n  }\r\n";
  const std::size_t end = text.rfind(kProgramEnd);
  EXPECT_EQ(end, text.size() - kProgramEnd.size());
  text.replace(end, 3, node);  // the coordIndex's "]\r\n"
  return text;
}

TEST_F(PipelineTest, HeaderColourWithOwnColoursWhereBit15IsClear) {
  // Header colour (255, 0, 51) is (1, 0, .2). First facet: red and blue full,
  // bit 15 clear; second: bit 15 set, so the header's colour.
  const std::vector<Facet> facets = with_attributes({kLowFive | kHighFive, kOwn | kMidFive});
  const std::string stl = stl_bytes(2, facets, colour_header(255, 0, 51));
  const std::string program = program_output(stl_bytes(2, facets));
  EXPECT_SAME_BYTES(
      direct_output(stl, with_facet_colours()),
      expected_with(program, "            diffuseColor 1 0 .2 ",
                    {" 1  0  1 ,", " 1  0  .2 ,"}));
}

TEST_F(PipelineTest, WithoutHeaderOwnColoursWhereBit15IsSet) {
  // Blue in the low bits, red in the high; the plain facet takes the diffuse colour.
  const std::vector<Facet> facets =
      with_attributes({kOwn | kLowFive, kLowFive | kHighFive, kOwn | kHighFive});
  const std::string stl = stl_bytes(3, facets);
  const std::string program = program_output(stl);
  EXPECT_SAME_BYTES(direct_output(stl, with_facet_colours()),
                    expected_with(program, kProgramDiffuseLine,
                                  {" 0  0  1 ,", " .9  .9  .9 ,", " 1  0  0 ,"}));

  pipeline::WriteOptions coloured = with_facet_colours();
  coloured.diffuse = pipeline::Rgb{0, 1, 0};
  EXPECT_SAME_BYTES(direct_output(stl, coloured),
                    expected_with(program, "            diffuseColor 0 1 0 ",
                                  {" 0  0  1 ,", " 0  1  0 ,", " 1  0  0 ,"}));
}

TEST_F(PipelineTest, NoOwnColoursWriteNoColourNode) {
  struct Case {
    const char* name;
    std::string stl;
    std::string diffuse_line;
    bool no_facets = false;
  };
  const Case cases[] = {
      {"no header, bit 15 clear everywhere",
       stl_bytes(2, with_attributes({0x1234, kLowFive})), kProgramDiffuseLine},
      {"header colour, bit 15 set everywhere: the diffuse colour becomes the header's",
       stl_bytes(2, with_attributes({kOwn, kOwn | kLowFive}), colour_header(0, 255, 0)),
       "            diffuseColor 0 1 0 "},
      {"no facets", stl_bytes(0, {}), kProgramDiffuseLine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program = program_output(c.stl);
    if (c.no_facets) program = without_index_entries(program);
    EXPECT_SAME_BYTES(direct_output(c.stl, with_facet_colours()),
                      expected_with(program, c.diffuse_line, {}));
  }
}

TEST_F(PipelineTest, FacetColoursFollowTheFacetsWhenWelded) {
  const std::vector<Facet> facets = with_attributes({kOwn | kLowFive, kOwn | kHighFive});
  pipeline::WriteOptions options = with_facet_colours();
  options.weld = true;
  const std::string out = direct_output(stl_bytes(2, facets), options);
  EXPECT_NE(out.find("     color [\r\n 0  0  1 ,\r\n 1  0  0 ,\r\n]\r\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace stl2wrl::testing
