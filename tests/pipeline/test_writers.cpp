// Each output format through one table: a small asymmetric mesh converted
// with a set of options to an output name, and the whole text the format's
// writer must give for it. A writer's rows hold its own text.

#include <functional>

#include "pipeline/conversion.h"
#include "pipeline/output_formats.h"

#include "tests/pipeline/inflate.h"
#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

// Two facets sharing an edge; the second has a colour of its own (bit 15
// set, red 31, green 8) and a coordinate whose seven-digit text is not exact.
std::string two_facets() {
  // The shared edge runs from 1 0 0 to 0 2 0, so the six corners hold four different points. An
  // unwelded row has six points and a second face of 3 4 5; a welded one has four points and a
  // second face of 1 2 3.
  std::vector<Facet> facets =
      facets_from({{0, 0, 0, 1, 0, 0, 0, 2, 0}, {1, 0, 0, 0, 2, 0, 0.1f, -3e-7f, 5}});
  // << binds tighter than |, so this is 0x8000 + 0x7C00 + 0x100 = 0xFD00. Rows with facet colours
  // expect 31/31 = 1, 8/31 = .2580645 and 0 from it. The first facet's attribute is left alone,
  // and they expect the material's .9 .9 .9 for that one.
  facets[1].attribute = 0x8000 | 31 << 10 | 8 << 5;
  return stl_bytes(2, facets);
}

// Lines are given without their ends, and each gets a CRLF, the last one included. The VRML texts
// go through here, the X3D ones through lf_lines.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The VRML text of the two facets: the scale and diffuse numbers, the point
// lines, the index lines and the lines of a colour node (none: no node).
std::string vrml(const std::string& scale, const std::string& diffuse,
                 const std::vector<std::string>& points, const std::string& index,
                 const std::vector<std::string>& colour_node = {}) {
  // The output is compared byte for byte, so the blanks at the ends of these lines and the line of
  // a single blank belong to the expected text. Tidying them would fail every VRML row.
  std::vector<std::string> lines = {"#VRML V2.0 utf8 ",
                                    "# STL to vrml 2.0 by Tavrinock Software tavrinock@example.com",
                                    " ",
                                    "Transform {",
                                    "            scale " + scale + " ",
                                    "   children [",
                                    "      Shape {",
                                    "       appearance",
                                    "       Appearance {",
                                    "          material",
                                    "          Material {",
                                    "            diffuseColor " + diffuse + " ",
                                    "            specularColor .7 .7 .8 ",
                                    "          }",
                                    "       }",
                                    "       geometry",
                                    "       IndexedFaceSet {",
                                    "          coord",
                                    "          Coordinate {",
                                    "             point ["};
  lines.insert(lines.end(), points.begin(), points.end());
  // Points have a line each, but the faces of both facets share one line, so `index` is a single
  // string.
  lines.insert(lines.end(),
               {"]", "  }", "  solid FALSE", "  creaseAngle 0.5", "  coordIndex [", index, " ]"});
  // An empty list adds nothing here, which is how rows without facet colours get a text without
  // the node.
  lines.insert(lines.end(), colour_node.begin(), colour_node.end());
  lines.insert(lines.end(), {"  }", " }", "]", "}"});
  return crlf_lines(lines);
}

// One point for each corner, so entries 3 and 4 repeat 1 and 2. Without the exact option, -3e-7 is
// expected in plain decimals, with no exponent.
const std::vector<std::string> kSixPoints = {" 0  0  0 ,", " 1  0  0 ,", " 0  2  0 ,",
                                             " 1  0  0 ,", " 0  2  0 ,", " .1 -.0000003  5 ,"};
// -1 closes each face, and the comma and blank follow the last one too.
const std::string kSixCorners = " 0 , 1 , 2 ,-1 , 3 , 4 , 5 ,-1 , ";

// The X3D counterpart of crlf_lines: a bare LF after each line. Using the wrong one of the two
// would fail all rows of a format.
std::string lf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One list's items, each on a line of its own.
struct Lists {
  // Point lines in the order the face indices count them, from 0.
  std::vector<std::string> points;
  // One line for each facet, its three indices and the closing -1.
  std::vector<std::string> faces;
  // The lines are matched to the facets by position. An empty list also leaves out the per-face
  // setting, not just the node.
  std::vector<std::string> colours;  // none: no colour node
};

// The numbers of kSixPoints as X3D has them: single blanks and no commas.
const std::vector<std::string> kX3dSixPoints = {" 0 0 0", " 1 0 0", " 0 2 0",
                                                " 1 0 0", " 0 2 0", " .1 -.0000003 5"};
const std::vector<std::string> kX3dFourPoints = {" 0 0 0", " 1 0 0", " 0 2 0", " .1 -.0000003 5"};
const std::vector<std::string> kX3dSixCorners = {" 0 1 2 -1", " 3 4 5 -1"};
// The second facet reuses points 1 and 2 and adds only point 3, the last of kX3dFourPoints.
const std::vector<std::string> kX3dWeldedCorners = {" 0 1 2 -1", " 1 2 3 -1"};
// One colour for each facet, welded or not, since welding merges points and leaves the number of
// faces as it is.
const std::vector<std::string> kX3dColours = {" .9 .9 .9", " 1 .2580645 0"};

// The X3D XML text of the two facets: the face set's indices in its start
// tag, its Coordinate and Color after it.
std::string x3d_xml(const std::string& scale, const std::string& diffuse, const Lists& lists) {
  // Strings with no comma between them join into one line, as in the document type and the X3D
  // tag. A comma added or lost there changes the number of lines expected.
  std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.3//EN\" "
      "\"http://www.web3d.org/specifications/x3d-3.3.dtd\">",
      "<X3D profile='Interchange' version='3.3' "
      "xmlns:xsd='http://www.w3.org/2001/XMLSchema-instance' "
      "xsd:noNamespaceSchemaLocation='http://www.web3d.org/specifications/x3d-3.3.xsd'>",
      "  <head>",
      "    <meta name='generator' content='stl2wrl'/>",
      "  </head>",
      "  <Scene>",
      "    <Transform scale='" + scale + "'>",
      "      <Shape>",
      "        <Appearance>",
      "          <Material diffuseColor='" + diffuse + "' specularColor='.7 .7 .8'/>",
      "        </Appearance>",
      std::string("        <IndexedFaceSet solid='false' creaseAngle='0.5'") +
          (lists.colours.empty() ? "" : " colorPerVertex='false'") + " coordIndex='"};
  // The last string above leaves the coordIndex attribute open. The faces are its value, and the
  // "'>" that follows closes both the attribute and the start tag.
  lines.insert(lines.end(), lists.faces.begin(), lists.faces.end());
  lines.insert(lines.end(), {"'>", "          <Coordinate point='"});
  lines.insert(lines.end(), lists.points.begin(), lists.points.end());
  // Closes the point attribute opened before the list, and the Coordinate with it.
  lines.push_back("'/>");
  // The same condition that put colorPerVertex='false' in the start tag; the two have to go
  // together, or the expected text would have a setting without colours or the reverse.
  if (!lists.colours.empty()) {
    lines.push_back("          <Color color='");
    lines.insert(lines.end(), lists.colours.begin(), lists.colours.end());
    lines.push_back("'/>");
  }
  lines.insert(lines.end(), {"        </IndexedFaceSet>", "      </Shape>", "    </Transform>",
                             "  </Scene>", "</X3D>"});
  return lf_lines(lines);
}

// The classic X3D text of the two facets: the VRML's fields in X3D's header.
std::string x3d_classic(const std::string& scale, const std::string& diffuse, const Lists& lists) {
  // The lists are the same as for the XML form, so one Lists value serves both; only the text
  // around them differs.
  std::vector<std::string> lines = {"#X3D V3.3 utf8",
                                    "PROFILE Interchange",
                                    "META \"generator\" \"stl2wrl\"",
                                    "",
                                    "Transform {",
                                    "  scale " + scale,
                                    "  children [",
                                    "    Shape {",
                                    "      appearance Appearance {",
                                    "        material Material {",
                                    "          diffuseColor " + diffuse,
                                    "          specularColor .7 .7 .8",
                                    "        }",
                                    "      }",
                                    "      geometry IndexedFaceSet {",
                                    "        solid FALSE",
                                    "        creaseAngle 0.5",
                                    "        coord Coordinate {",
                                    "          point ["};
  lines.insert(lines.end(), lists.points.begin(), lists.points.end());
  lines.insert(lines.end(), {"          ]", "        }", "        coordIndex ["});
  lines.insert(lines.end(), lists.faces.begin(), lists.faces.end());
  lines.push_back("        ]");
  // Unlike in the XML form, the per-face setting stands here, after the indices and beside the
  // colours it goes with.
  if (!lists.colours.empty()) {
    lines.insert(lines.end(),
                 {"        colorPerVertex FALSE", "        color Color {", "          color ["});
    lines.insert(lines.end(), lists.colours.begin(), lists.colours.end());
    lines.insert(lines.end(), {"          ]", "        }"});
  }
  lines.insert(lines.end(), {"      }", "    }", "  ]", "}"});
  return lf_lines(lines);
}

// These values copy the lists above when the program starts, and kRows copies these in turn.
// Within one source file such objects are built in the order they stand, so each has to stay below
// what it uses.
const Lists kX3dUnwelded = {kX3dSixPoints, kX3dSixCorners, {}};
const Lists kX3dWelded = {kX3dFourPoints, kX3dWeldedCorners, {}};
// Only the last point differs from kX3dSixPoints: the exact option gives -3e-07 where the default
// gives -.0000003. The .1 is the same in both.
const Lists kX3dExact = {
    {" 0 0 0", " 1 0 0", " 0 2 0", " 1 0 0", " 0 2 0", " .1 -3e-07 5"}, kX3dSixCorners, {}};
const Lists kX3dColoured = {kX3dSixPoints, kX3dSixCorners, kX3dColours};

void scale_and_colour(pipeline::WriteOptions& o) {
  o.scale = 2.5f;
  o.diffuse = pipeline::Rgb{0.25f, 0.5f, 1};
}
// The scale is no exact binary fraction either, so these rows also show how the exact option
// writes the number in the header: 0.1f as .1.
void exact_tenth(pipeline::WriteOptions& o) {
  o.exact = true;
  o.scale = 0.1f;
}

// The options function changes a fresh WriteOptions, so a row states only what differs from the
// defaults.
struct Row {
  const char* label;
  const char* output;  // the output's name, whose ending picks the format
  bool gzipped;        // the text is inflated from the file
  std::function<void(pipeline::WriteOptions&)> options;
  std::string expected;
};

// The output's ending and the format option are varied apart from each other. Where a row sets
// o.format, that name must win over the ending, as with "out.wrl" and "x3d".
const Row kRows[] = {
    {"VRML, no option", "out.wrl", false, [](pipeline::WriteOptions&) {},
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"VRML, an ending in capitals", "OUT.WRL", false, [](pipeline::WriteOptions&) {},
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"VRML for an ending no format has", "out.x3d.old", false, [](pipeline::WriteOptions&) {},
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"VRML chosen by name", "out.txt", false, [](pipeline::WriteOptions& o) { o.format = "wrl"; },
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"VRML, welded", "out.wrl", false, [](pipeline::WriteOptions& o) { o.weld = true; },
     vrml("1 1 1", ".9 .9 .9", {" 0  0  0 ,", " 1  0  0 ,", " 0  2  0 ,", " .1 -.0000003  5 ,"},
          " 0 , 1 , 2 ,-1 , 1 , 2 , 3 ,-1 , ")},
    {"VRML, scale and colour", "out.wrl", false,
     [](pipeline::WriteOptions& o) {
       // The scale goes into the Transform and not into the points, so the row still expects
       // kSixPoints.
       o.scale = 2.5f;
       o.diffuse = pipeline::Rgb{0.25f, 0.5f, 1};
     },
     vrml("2.5 2.5 2.5", ".25 .5 1", kSixPoints, kSixCorners)},
    {"VRML, exact numbers", "out.wrl", false,
     [](pipeline::WriteOptions& o) {
       // Exact numbers change -.0000003 to -3e-07, while 0.1f stays .1 both as the scale and as a
       // coordinate.
       o.exact = true;
       o.scale = 0.1f;
     },
     vrml(".1 .1 .1", ".9 .9 .9",
          {" 0  0  0 ,", " 1  0  0 ,", " 0  2  0 ,", " 1  0  0 ,", " 0  2  0 ,", " .1 -3e-07  5 ,"},
          kSixCorners)},
    {"VRML, facet colours", "out.wrl", false,
     [](pipeline::WriteOptions& o) { o.facet_colors = true; },
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners,
          {"  colorPerVertex FALSE", "  color", "  Color {", "     color [", " .9  .9  .9 ,",
           " 1  .2580645  0 ,", "]", "  }"})},
    {"gzipped VRML", "out.wrz", true, [](pipeline::WriteOptions&) {},
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"gzipped VRML, welded, in capitals", "OUT.WRZ", true,
     [](pipeline::WriteOptions& o) { o.weld = true; },
     vrml("1 1 1", ".9 .9 .9", {" 0  0  0 ,", " 1  0  0 ,", " 0  2  0 ,", " .1 -.0000003  5 ,"},
          " 0 , 1 , 2 ,-1 , 1 , 2 , 3 ,-1 , ")},
    {"gzipped VRML chosen by name", "out.wrl", true,
     [](pipeline::WriteOptions& o) { o.format = "wrz"; },
     vrml("1 1 1", ".9 .9 .9", kSixPoints, kSixCorners)},
    {"X3D, no option", "out.x3d", false, [](pipeline::WriteOptions&) {},
     x3d_xml("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"X3D, an ending in capitals", "OUT.X3D", false, [](pipeline::WriteOptions&) {},
     x3d_xml("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"X3D chosen by name", "out.wrl", false, [](pipeline::WriteOptions& o) { o.format = "x3d"; },
     x3d_xml("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"X3D, welded", "out.x3d", false, [](pipeline::WriteOptions& o) { o.weld = true; },
     x3d_xml("1 1 1", ".9 .9 .9", kX3dWelded)},
    {"X3D, scale and colour", "out.x3d", false, scale_and_colour,
     x3d_xml("2.5 2.5 2.5", ".25 .5 1", kX3dUnwelded)},
    {"X3D, exact numbers", "out.x3d", false, exact_tenth,
     x3d_xml(".1 .1 .1", ".9 .9 .9", kX3dExact)},
    {"X3D, facet colours", "out.x3d", false,
     [](pipeline::WriteOptions& o) { o.facet_colors = true; },
     x3d_xml("1 1 1", ".9 .9 .9", kX3dColoured)},
    {"X3D, welded with facet colours", "out.x3d", false,
     [](pipeline::WriteOptions& o) { o.weld = o.facet_colors = true; },
     x3d_xml("1 1 1", ".9 .9 .9", {kX3dFourPoints, kX3dWeldedCorners, kX3dColours})},
    {"classic X3D, no option", "out.x3dv", false, [](pipeline::WriteOptions&) {},
     x3d_classic("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"classic X3D chosen by name", "out.x3d", false,
     [](pipeline::WriteOptions& o) { o.format = "x3dv"; },
     x3d_classic("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"classic X3D, welded, in capitals", "OUT.X3DV", false,
     [](pipeline::WriteOptions& o) { o.weld = true; },
     x3d_classic("1 1 1", ".9 .9 .9", kX3dWelded)},
    {"classic X3D, scale and colour", "out.x3dv", false, scale_and_colour,
     x3d_classic("2.5 2.5 2.5", ".25 .5 1", kX3dUnwelded)},
    {"classic X3D, exact numbers", "out.x3dv", false, exact_tenth,
     x3d_classic(".1 .1 .1", ".9 .9 .9", kX3dExact)},
    {"classic X3D, facet colours", "out.x3dv", false,
     [](pipeline::WriteOptions& o) { o.facet_colors = true; },
     x3d_classic("1 1 1", ".9 .9 .9", kX3dColoured)},
    {"gzipped X3D", "out.x3dz", true, [](pipeline::WriteOptions&) {},
     x3d_xml("1 1 1", ".9 .9 .9", kX3dUnwelded)},
    {"gzipped X3D chosen by name, welded", "out.x3d", true,
     [](pipeline::WriteOptions& o) {
       // Two choices at once: the name asks for gzip although the ending is that of plain X3D, and
       // welding has to reach the text inside.
       o.format = "x3dz";
       o.weld = true;
     },
     x3d_xml("1 1 1", ".9 .9 .9", kX3dWelded)},
    {"gzipped classic X3D, facet colours, in capitals", "OUT.X3DVZ", true,
     [](pipeline::WriteOptions& o) { o.facet_colors = true; },
     x3d_classic("1 1 1", ".9 .9 .9", kX3dColoured)},
    {"gzipped classic X3D chosen by name", "out.x3dv", true,
     [](pipeline::WriteOptions& o) { o.format = "x3dvz"; },
     x3d_classic("1 1 1", ".9 .9 .9", kX3dUnwelded)},
};

TEST_F(PipelineTest, EachWriterWritesItsTextForEveryRow) {
  // Written once; every row converts this same file.
  write_file(path("in.stl"), two_facets());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    pipeline::WriteOptions options;
    // Applied to options made new in this turn, so nothing set by one row carries over to the
    // next.
    row.options(options);
    // Many rows share an output name: out.wrl serves VRML, X3D and gzipped rows. With the old file
    // gone, what is read below can only come from this row's conversion. A missing file is no
    // error to remove().
    std::filesystem::remove(path(row.output));
    const pipeline::WriteResult result =
        pipeline::convert_stl(path("in.stl"), path(row.output), options);
    // A failed conversion ends the whole test, so the rows after it are not tried.
    ASSERT_TRUE(result.ok) << result.error;
    const std::string written = read_file(path(row.output));
    // Plain formats are compared as they lie in the file, so a gzipped output here would fail as
    // well.
    if (!row.gzipped) {
      EXPECT_SAME_BYTES(written, row.expected);
      continue;
    }
    // The compressed bytes themselves are not compared, only what they inflate to, so the expected
    // text does not depend on how the compressor packs it.
    const Inflated inflated = inflate_gzip(written);
    EXPECT_TRUE(inflated.whole);
    EXPECT_SAME_BYTES(inflated.text, row.expected);
  }
}

// The table the hosts ask: by name, by ending in any letter case, VRML
// for the rest, and a name no format has.
TEST(OutputFormats, ANameOverTheEndingAndVrmlForAnyOther) {
  struct Case {
    const char* output;
    // Empty means no name was chosen, and the ending decides.
    const char* chosen;
    const char* format;  // nullptr: no format
  };
  // Only the last ending counts: a.wrz.wrl is wrl and a.wrl.wrz is wrz. Endings match in any
  // letter case but names do not, so "WRL" as a name finds nothing. An unknown name gives nullptr
  // even when the ending is known; it does not fall back to the ending.
  const Case cases[] = {
      {"a.wrl", "", "wrl"},    {"a.WrL", "", "wrl"},          {"a", "", "wrl"},
      {"wrl", "", "wrl"},      {"a.stl", "", "wrl"},          {"a.txt", "wrl", "wrl"},
      {"a.wrl", "wrl", "wrl"}, {"a.wrl", "no-such", nullptr}, {"a.wrl", "WRL", nullptr},
      {"a.wrz", "", "wrz"},    {"A.WRZ", "", "wrz"},          {"a.wrz", "wrl", "wrl"},
      {"a.wrl", "wrz", "wrz"}, {"a.wrz.wrl", "", "wrl"},      {"a.wrl.wrz", "", "wrz"},
      {"a.x3d", "", "x3d"},    {"A.X3D", "", "x3d"},          {"a.x3dv", "", "x3dv"},
      {"a.X3dV", "", "x3dv"},  {"a.x3dz", "", "x3dz"},        {"a.x3dvz", "", "x3dvz"},
      {"a.x3dv.x3d", "", "x3d"}, {"a.x3d.x3dv", "", "x3dv"},  {"a.x3d", "wrl", "wrl"},
      {"a.wrl", "x3dv", "x3dv"}, {"a.x3d", "X3D", nullptr},   {"a.x3", "", "wrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.chosen);
    const pipeline::OutputFormat* format = pipeline::output_format(c.output, c.chosen);
    // For these rows nullptr is the right answer, and there is no format to look into further.
    if (!c.format) {
      EXPECT_EQ(format, nullptr);
      continue;
    }
    // Stops here on nullptr, since the next line reads through the pointer.
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->name, c.format);
    // The pointers are compared, not the contents: both lookups must lead to the same entry.
    EXPECT_EQ(pipeline::format_named(c.format), format);
  }
  // Of the six formats, plain wrl alone has program_writes set; the gzipped VRML does not,
  // although its text is the same. A further format needs its name added to the list below to be
  // checked.
  EXPECT_TRUE(pipeline::format_named("wrl")->program_writes);
  for (const char* name : {"wrz", "x3d", "x3dv", "x3dz", "x3dvz"})
    EXPECT_FALSE(pipeline::format_named(name)->program_writes) << name;
}

// A format name that no row has is refused before any file is touched.
TEST_F(PipelineTest, AFormatNoRowHasIsRefused) {
  // The input is good, so the format's name is the only reason left for a refusal.
  write_file(path("in.stl"), two_facets());
  write_file(path("out.wrl"), "kept");
  pipeline::WriteOptions options;
  // The output ends in .wrl, which has a format, yet the unknown name must not be passed over in
  // its favour.
  options.format = "vrml97";
  const pipeline::WriteResult result =
      pipeline::convert_stl(path("in.stl"), path("out.wrl"), options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "no output format is named vrml97");
  // The refusal has to come before the output is opened for writing, or "kept" would be gone.
  EXPECT_EQ(read_file(path("out.wrl")), "kept");
}

}  // namespace
}  // namespace stl2wrl::testing
