// The scale and diffuse colour options: each changes its one line of the
// program's output, in the program's number text, and nothing else.

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

// `text` with its line `from` (which must be there once) replaced by `to`.
std::string with_line(std::string text, const std::string& from, const std::string& to) {
  // The line ends on both sides make this match a whole line, never part of a longer one.
  const std::size_t at = text.find("\r\n" + from + "\r\n");
  EXPECT_NE(at, std::string::npos) << from;
  // Starting at `at + 1` still finds a repeat on the very next line, which shares a CRLF with the
  // first. After a failed search `npos + 1` wraps to 0, and the second search finds nothing
  // either.
  EXPECT_EQ(text.find("\r\n" + from + "\r\n", at + 1), std::string::npos) << from;
  // EXPECT_NE lets the function go on, so a missing line must be skipped here. `at + 2` steps over
  // the leading CRLF, and both line ends stay in place.
  if (at != std::string::npos) text.replace(at + 2, from.size(), to);
  return text;
}

pipeline::WriteOptions scaled(float scale) {
  pipeline::WriteOptions options;
  options.scale = scale;
  return options;
}
pipeline::WriteOptions coloured(pipeline::Rgb colour) {
  pipeline::WriteOptions options;
  options.diffuse = colour;
  return options;
}

// The whole line must match, so the indent and the space at the end are part of it.
const std::string kProgramScaleLine = "            scale 1 1 1 ";
const std::string kProgramDiffuseLine = "            diffuseColor .9 .9 .9 ";

TEST_F(PipelineTest, ScaleChangesOnlyItsLine) {
  struct Case {
    float scale;
    std::string line;
  };
  // A scale of 1 must leave the program's bytes as they are. In -0.001 the minus sign takes the
  // place of the space before the number, and 1e20 needs the exponent form.
  const Case cases[] = {
      {1.0f, kProgramScaleLine},
      {2.5f, "            scale 2.5 2.5 2.5 "},
      {-0.001f, "            scale-.001-.001-.001 "},
      {1e20f, "            scale 1E+20 1E+20 1E+20 "},
  };
  const std::string stl = stl_bytes(3, facets_from({{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                    {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                    {-1, -2, -3, .5, .25, .125, 9, 9, 9}}));
  const std::string program = program_output(stl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_SAME_BYTES(direct_output(stl, scaled(c.scale)),
                      with_line(program, kProgramScaleLine, c.line));
  }
}

TEST_F(PipelineTest, DiffuseColourChangesOnlyItsLine) {
  struct Case {
    pipeline::Rgb colour;
    std::string line;
  };
  // The first colour is the one the program writes itself, so there the replacement changes
  // nothing.
  const Case cases[] = {
      {{0.9f, 0.9f, 0.9f}, kProgramDiffuseLine},
      {{1, 0.5f, 0}, "            diffuseColor 1 .5 0 "},
      {{0.2f, 0.75f, 0.125f}, "            diffuseColor .2 .75 .125 "},
  };
  const std::string stl = stl_bytes(1, one_facet());
  const std::string program = program_output(stl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_SAME_BYTES(direct_output(stl, coloured(c.colour)),
                      with_line(program, kProgramDiffuseLine, c.line));
  }
}

TEST_F(PipelineTest, ScaleAndColourTogether) {
  const std::string stl = stl_bytes(2, facets_from({{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                    {0, 0, 0, 1, 0, 0, 0, 1, 0}}));
  // The two replacements touch different lines, so their order does not matter.
  const std::string expected =
      with_line(with_line(program_output(stl), kProgramScaleLine, "            scale 3 3 3 "),
                kProgramDiffuseLine, "            diffuseColor 0 0 1 ");
  pipeline::WriteOptions options = scaled(3.0f);
  options.diffuse = pipeline::Rgb{0, 0, 1};
  EXPECT_SAME_BYTES(direct_output(stl, options), expected);
}

}  // namespace
}  // namespace stl2wrl::testing
