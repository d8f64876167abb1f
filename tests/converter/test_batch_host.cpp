// The headless host end to end: stl2wrl-batch run as a process on small STL
// files made here, checking the output file byte for byte, the screen, the
// frame, the error reports and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "runtime/console/glyphs.h"
#include "tests/converter/batch_host_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(BatchHostTest, ExamplesConvertByteForByte) {
  struct Case {
    const char* name;
    std::string stl;
    std::vector<std::string> points;
    std::vector<std::string> index;
  };
  const std::vector<Case> cases = {
      {"one facet",
       stl_bytes(1, one_facet()),
       {" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"},
       {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"}},
      {"two facets",
       stl_bytes(
           2, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                           {-0.5f, 0.1f, 12.5f, 1e7f, 12345678, 0.00001f, 3.4e38f, -0.0f, 0.5f}})),
       {" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,", "-.5  .1  12.5 ,",
        " 1E+07  1.234568E+07  .00001 ,", " 3.4E+38  0  .5 ,"},
       {" 0 , 1 , 2 ,-1 , 3 , 4 , 5 ,-1 , ", "  3 , 4 , 5 ,-1 , 3 , 4 , 5 ,-1 , ", " ]"}},
      {"three facets",
       stl_bytes(3, facets_from({{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                 {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                 {1, 2, 3, 4, 5, 6, 7, 8, 9}})),
       {" 1  2  3 ,", " 4  5  6 ,", " 7  8  9 ,", " 1  2  3 ,", " 4  5  6 ,", " 7  8  9 ,",
        " 1  2  3 ,", " 4  5  6 ,", " 7  8  9 ,"},
       {" 0 , 1 , 2 ,-1 , 3 , 4 , 5 ,-1 , ", "  6 , 7 , 8 ,-1 , 6 , 7 , 8 ,-1 , ",
        "  6 , 7 , 8 ,-1 ,]"}},
      {"count 0", stl_bytes(0, {}), {}, {"]"}},
      {"negative count (2^31 stored)", stl_bytes(INT32_MIN, one_facet()), {}, {"]"}},
      {"a text STL read as binary with a small count",
       stl_bytes(1, one_facet(), "solid ascii-looking header"),
       {" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"},
       {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = convert(c.stl);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(path("out.wrl")), vrml_text(c.points, c.index));
  }
}

TEST_F(BatchHostTest, NormalAndAttributeBytesNeverMatter) {
  std::vector<Facet> a = one_facet(), b = one_facet();
  b[0].normal = {7, -8, 9};
  b[0].attribute = 0xBEEF;
  convert(stl_bytes(1, a));
  const std::string first = read_file(path("out.wrl"));
  convert(stl_bytes(1, b));
  EXPECT_EQ(read_file(path("out.wrl")), first);
}

TEST_F(BatchHostTest, MissingInputIsReportedAndNotCreated) {
  Result r = run({"missing.stl", "out.wrl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unhandled Error #53: Line:70 / File not found / Continue?\n");
  EXPECT_FALSE(fs::exists(path("missing.stl")));
  EXPECT_FALSE(fs::exists(path("out.wrl")));  // No ended the run before line 71
}

TEST_F(BatchHostTest, ContinuingAfterAMissingInputReportsEveryReadOfFile12) {
  Result r = run({"--continue", "missing.stl", "out.wrl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Unhandled Error #53: Line:70 / File not found / Continue?\n"
            "Unhandled Error #52: Line:78 / Bad file name or number / Continue?\n");
  EXPECT_FALSE(fs::exists(path("missing.stl")));
  EXPECT_EQ(read_file(path("out.wrl")), vrml_text({}, {"]"}));
}

TEST_F(BatchHostTest, UnwritableOutputIsReportedAtLine71) {
  write_file(path("in.stl"), stl_bytes(1, one_facet()));
  Result r = run({"in.stl", "no-such-folder/out.wrl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unhandled Error #76: Line:71 / Path not found / Continue?\n");
}

// The final frame goes through the file layer: it never cuts the
// conversion's own files, by whatever name --frame reaches them.
TEST_F(BatchHostTest, TheFrameNeverReplacesTheConversionsOwnFiles) {
  const std::string stl = stl_bytes(1, one_facet());
  const std::string vrml = vrml_text({" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"},
                                     {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"});
  for (const std::string frame : {"in.stl", "./in.stl", "out.wrl"}) {
    SCOPED_TRACE(frame);
    write_file(path("in.stl"), stl);
    Result r = run({"--frame", frame, "in.stl", "out.wrl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stl2wrl-batch: cannot write " + frame + "\n");
    EXPECT_EQ(read_file(path("in.stl")), stl);
    EXPECT_EQ(read_file(path("out.wrl")), vrml);
  }
}

// A count the file cannot hold is refused at line 78, and Yes converts the
// whole facets that are there: the same bytes as a consistent file of them.
TEST_F(BatchHostTest, ACountTheFileCannotHoldIsRefusedAndYesConvertsWhatIsThere) {
  const std::vector<Facet> three = facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                {0.5f, -2, 3e-5f, 7, 8, 9, 1e6f, -0.25f, 4},
                                                {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  const std::string cut = stl_bytes(3, three);
  struct Case {
    const char* what;
    std::string bytes;
    int whole_facets;
  };
  const std::vector<Case> cases = {
      {"a huge count", stl_bytes(500'000'000, {three[0]}), 1},
      {"a count one more than the facets", stl_bytes(3, {three[0], three[1]}), 2},
      {"a download cut mid-facet", cut.substr(0, cut.size() - 60), 1},
      {"a download cut at a facet's end", cut.substr(0, cut.size() - 50), 2},
      {"an empty file", "", 0},
      {"83 bytes of 0xFF", std::string(83, '\xFF'), 0},
      {"a header without a count", std::string(80, ' '), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("whole.stl"),
               stl_bytes(c.whole_facets, {three.begin(), three.begin() + c.whole_facets}));
    ASSERT_EQ(run({"whole.stl", "whole.wrl"}).status, 0);

    Result r = convert(c.bytes, {"--continue"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unhandled Error #62: Line:78 / Input past end of file / Continue?\n");
    EXPECT_EQ(read_file(path("out.wrl")), read_file(path("whole.wrl")));
  }
}

// A file with more bytes than its count needs converts the counted facets, as before.
TEST_F(BatchHostTest, BytesBeyondTheCountedFacetsAreNotAnError) {
  const std::vector<Facet> facet = one_facet();
  Result r = convert(stl_bytes(1, facet) + std::string(70, '\x7F'));
  EXPECT_EQ(r.status, 0) << r.err;
  write_file(path("exact.stl"), stl_bytes(1, facet));
  ASSERT_EQ(run({"exact.stl", "exact.wrl"}).status, 0);
  EXPECT_EQ(read_file(path("out.wrl")), read_file(path("exact.wrl")));
}

TEST_F(BatchHostTest, NamesWithCommasAndSpacesArriveUnchanged) {
  write_file(path("my,model 1.stl"), stl_bytes(1, one_facet()));
  Result r = run({"my,model 1.stl", " out,put.wrl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path(" out,put.wrl")),
            vrml_text({" 0  0  0 ,", " 1  0  0 ,", " 0  1  0 ,"},
                      {" 0 , 1 , 2 ,-1 , 0 , 1 , 2 ,-1 , ", "  0 , 1 , 2 ,-1 ,]"}));
}

TEST_F(BatchHostTest, NamesThatCannotBeTypedAreRefusedBeforeAnythingRuns) {
  const std::vector<std::vector<std::string>> refused = {
      {"a\tb.stl", "out.wrl"},
      {"in.stl", "\"quoted.wrl"},
      {"in.stl", "a,\"b.wrl"},
      {std::string(256, 'x'), "out.wrl"},
      {"in.stl"},
      {"--bogus", "in.stl", "out.wrl"},
  };
  for (const auto& args : refused) {
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("usage: stl2wrl-batch"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("out.wrl")));
  }
  EXPECT_EQ(run({"--help"}).status, 0);
}

// Each option's help starts in one column, at least two spaces after its
// name, or on the next line when the name is too long for that; no line is
// wider than a terminal of 80 columns.
TEST_F(BatchHostTest, TheHelpLinesUpEveryOptionsTextAndFitsEightyColumns) {
  constexpr std::size_t kOptionIndent = 2;
  constexpr std::size_t kHelpStarts = 18;
  constexpr std::size_t kTerminalWidth = 80;
  const Result help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> lines;
  std::istringstream text(help.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  int options = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), kTerminalWidth);
    if (line.rfind(std::string(kOptionIndent, ' ') + "-", 0) != 0) continue;
    ++options;
    // A name and at most its argument, nothing after: its help follows.
    const std::size_t argument = line.find(' ', kOptionIndent);
    if (argument == std::string::npos || line.find(' ', argument + 1) == std::string::npos) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].find_first_not_of(' '), kHelpStarts) << lines[i + 1];
      continue;
    }
    const std::size_t gap = line.find("  ", kOptionIndent);
    ASSERT_NE(gap, std::string::npos);
    EXPECT_EQ(line.find_first_not_of(' ', gap), kHelpStarts);
  }
  EXPECT_GT(options, 20);
}

// Many files at once: each good one converts as it would alone, each bad one
// says why on its line, and the status says whether all converted.
TEST_F(BatchHostTest, AFolderOfGoodAndBadFilesWithTwoAtATime) {
  const std::vector<std::array<float, 9>> rows = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                  {0.5f, -2, 3e-5f, 7, 8, 9, 1e6f, -0.25f, 4}};
  write_file(path("one.stl"), stl_bytes(1, facets_from({rows[0]})));
  write_file(path("two.STL"), stl_bytes(2, facets_from(rows)));
  write_file(path("huge.stl"), stl_bytes(50'000'000, facets_from({rows[0]})));
  fs::create_directory(path("again"));
  write_file(path("again/one.stl"), stl_bytes(1, facets_from({rows[1]})));

  Result many = run({"-j", "2", "--out-dir", "wrl", "one.stl", "two.STL", "missing.stl",
                     "huge.stl", "again/one.stl"});
  EXPECT_EQ(many.status, 1);
  for (const char* line : {"one.stl: 1 facets, ", "two.STL: 2 facets, ",
                           "missing.stl: Unhandled Error #53: Line:70", "huge.stl: Unhandled Error #62",
                           "again/one.stl: wrl/one.wrl is also the output of one.stl"}) {
    EXPECT_NE(many.err.find(line), std::string::npos) << line << "\n" << many.err;
  }
  EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 5) << many.err;
  EXPECT_FALSE(fs::exists(path("wrl/missing.wrl")));

  for (const char* name : {"one", "two"}) {
    SCOPED_TRACE(name);
    const std::string input = std::string(name) + (name[0] == 'o' ? ".stl" : ".STL");
    ASSERT_EQ(run({input, "alone.wrl"}).status, 0);
    EXPECT_EQ(read_file(path(std::string("wrl/") + name + ".wrl")), read_file(path("alone.wrl")));
  }

  Result good = run({"--out-dir", "wrl2", "one.stl", "two.STL"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(std::count(good.err.begin(), good.err.end(), '\n'), 2) << good.err;
}

TEST_F(BatchHostTest, ManyFileOptionsThatDoNotFitAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-j", "2", "in.stl", "out.wrl"},
        {"--out-dir", "wrl"},
        {"--out-dir", "wrl", "--screen", "in.stl"},
        {"-j", "0", "--out-dir", "wrl", "in.stl"},
        {"-j", "two", "--out-dir", "wrl", "in.stl"}}) {
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("usage: stl2wrl-batch"), std::string::npos);
  }
  Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("stl2wrl-batch ", 0), 0u) << version.out;
}

// The options that change the output, through the real executable: each
// changes just its own part of the program's bytes.
TEST_F(BatchHostTest, OutputOptionsChangeTheirOwnLines) {
  const std::vector<std::array<float, 9>> rows = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                  {1, 0, 0, 0, 1, 0, 0, 0, 0}};
  write_file(path("in.stl"), stl_bytes(2, facets_from(rows)));
  ASSERT_EQ(run({"in.stl", "program.wrl"}).status, 0);
  const std::string program = read_file(path("program.wrl"));
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = program;
    // The direct writer writes each face once; the program repeats its last.
    const std::string repeats = " 3 , 4 , 5 ,-1 , 3 , 4 , 5 ,-1 , \r\n ";
    const std::size_t repeated = text.find(repeats);
    EXPECT_NE(repeated, std::string::npos) << text;
    if (repeated != std::string::npos) text.erase(repeated, repeats.size());
    if (from.empty()) return text;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      {{"--scale", "2.5"}, replaced("scale 1 1 1 ", "scale 2.5 2.5 2.5 ")},
      {{"--color", "1,0,.5"}, replaced("diffuseColor .9 .9 .9 ", "diffuseColor 1 0 .5 ")},
      // A colour has no sign: "-0" would run into the word before it.
      {{"--color", "-0,0,-0", "--exact"}, replaced("diffuseColor .9 .9 .9 ", "diffuseColor 0 0 0 ")},
      {{"--text-stl"}, replaced("", "")},  // a binary file stays binary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.stl", "out.wrl"});
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out.wrl")), c.expected);
  }

  // Welded, the two facets' four distinct corners are written once each.
  ASSERT_EQ(run({"--weld", "in.stl", "weld.wrl"}).status, 0);
  const std::string weld = read_file(path("weld.wrl"));
  EXPECT_NE(weld.find("point [\r\n 0  0  0 ,\r\n 1  0  0 ,\r\n 0  1  0 ,\r\n]"),
            std::string::npos)
      << weld;
  EXPECT_NE(weld.find(" 0 , 1 , 2 ,-1 , 1 , 2 , 0 ,-1 ,"), std::string::npos) << weld;

  // --kicad welds too (KiCad smooths only across shared points), at its scale.
  ASSERT_EQ(run({"--kicad", "in.stl", "kicad.wrl"}).status, 0);
  std::string kicad_expected = weld;
  const std::string unit_scale = "scale 1 1 1 ";
  kicad_expected.replace(kicad_expected.find(unit_scale), unit_scale.size(),
                         "scale .3937008 .3937008 .3937008 ");
  EXPECT_EQ(read_file(path("kicad.wrl")), kicad_expected);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--scale", "big"}, {"--color", "1,0"}, {"--color", "2,0,0"},
        {"--weld", "--screen"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {"in.stl", "bad.wrl"});
    EXPECT_EQ(run(args).status, 2) << bad[0];
    EXPECT_FALSE(fs::exists(path("bad.wrl")));
  }
}

// The placement's and the crease angle's values: each wrong one is a usage
// error naming what the option needs, and no output is made.
TEST_F(BatchHostTest, PlacementValuesOutOfTheirRangeAreUsageErrors) {
  write_file(path("in.stl"), stl_bytes(1, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}})));
  struct Case {
    std::vector<std::string> options;
    std::string said;
  };
  const Case cases[] = {
      {{"--units", "km"}, "--units needs mm|cm|m|in|mil, not \"km\""},
      {{"--units", "MM"}, "--units needs mm|cm|m|in|mil"},
      {{"--up", "z"}, "--up needs +z|-z|+y|-y|+x|-x, not \"z\""},
      {{"--up", "+w"}, "--up needs +z|-z|+y|-y|+x|-x"},
      {{"--rotate", "90,0"}, "--rotate needs X,Y,Z"},
      {{"--rotate", "90,0,x"}, "--rotate needs a number, not \"x\""},
      {{"--rotate", "inf,0,0"}, "--rotate needs a number"},
      {{"--translate", "1,2"}, "--translate needs X,Y,Z"},
      {{"--translate", "1,nan,2"}, "--translate needs a number"},
      {{"--crease", "-0.1"}, "--crease needs a number of radians from 0 to pi"},
      {{"--crease", "3.1416"}, "--crease needs a number of radians from 0 to pi"},
      {{"--crease", "half"}, "--crease needs a number, not \"half\""},
      {{"--crease"}, "--crease needs a number"},
      {{"--center", "--screen"}, "--screen, --frame and --continue belong to the program's run"},
      {{"--assemble", "bad.wrl", "--ground", "in.stl"},
       "--ground applies to every part: give it before --assemble"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    if (c.options[0] != "--assemble") args.insert(args.end(), {"in.stl", "bad.wrl"});
    const Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("bad.wrl")));
  }
  // The ends of the crease angle's range are its own.
  for (const char* angle : {"0", "3.14159265"}) {
    EXPECT_EQ(run({"--crease", angle, "in.stl", "edge.wrl"}).status, 0) << angle;
  }
}

// A coloured binary file: bit 15 set marks a facet's own colour (blue in the
// low bits), the rest take the diffuse colour.
TEST_F(BatchHostTest, FacetColoursBecomeAColourNode) {
  std::vector<Facet> facets = facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}});
  facets[0].attribute = 0x8000 | 31;  // pure blue
  write_file(path("in.stl"), stl_bytes(2, facets));
  Result r = run({"--facet-colors", "in.stl", "out.wrl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(path("out.wrl"));
  EXPECT_NE(text.find("colorPerVertex FALSE"), std::string::npos) << text;
  const std::size_t blue = text.find(" 0  0  1 ,");
  const std::size_t grey = text.find(" .9  .9  .9 ,");
  EXPECT_NE(blue, std::string::npos) << text;
  EXPECT_NE(grey, std::string::npos) << text;
  EXPECT_LT(blue, grey);

  facets[0].attribute = 0;  // no facet of its own colour: no node
  write_file(path("plain.stl"), stl_bytes(2, facets));
  ASSERT_EQ(run({"--facet-colors", "plain.stl", "plain.wrl"}).status, 0);
  EXPECT_EQ(read_file(path("plain.wrl")).find("colorPerVertex"), std::string::npos);
}

// Text STL: several solids, CRLF and numbers like 1e-3 convert as the binary
// file with the same vertices; a malformed one names its line and leaves no
// output; without the option the program's error is followed by a hint.
TEST_F(BatchHostTest, TextStlWithTheOptionAndWithout) {
  // Two solids of one name: one shape, as the binary twin is.
  const std::string text =
      "solid first\r\n"
      "  facet normal 0 0 1\r\n    outer loop\r\n"
      "      vertex 0 0 0\r\n      vertex 1e-3 0 0\r\n      vertex 0 -.5 +2\r\n"
      "    endloop\r\n  endfacet\r\nendsolid first\r\n"
      "solid first\n facet normal 0 0 0\n outer loop\n"
      "  vertex 7 8 9\n  vertex 10 11 12\n  vertex 13 14 15\n endloop\n endfacet\nendsolid\n";
  write_file(path("text.stl"), text);
  write_file(path("twin.stl"),
             stl_bytes(2, facets_from({{0, 0, 0, 1e-3f, 0, 0, 0, -.5f, 2},
                                       {7, 8, 9, 10, 11, 12, 13, 14, 15}})));
  // Both through the direct writer, which writes each face once.
  ASSERT_EQ(run({"--text-stl", "twin.stl", "twin.wrl"}).status, 0);
  Result r = run({"--text-stl", "text.stl", "text.wrl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path("text.wrl")), read_file(path("twin.wrl")));

  write_file(path("broken.stl"), "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n");
  Result broken = run({"--text-stl", "broken.stl", "broken.wrl"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("line 5"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(path("broken.wrl")));

  Result without = run({"text.stl", "plain.wrl"});
  EXPECT_NE(without.err.find("looks like a text STL file; --text-stl reads it"), std::string::npos)
      << without.err;
}

// A binary header may start with "solid": a file that holds exactly the
// facets its count says stays binary under --text-stl, a negative count
// (none) as much as a positive one. Its count bytes start a line no text
// reading takes. The same file with another header is the binary reading to
// match.
TEST_F(BatchHostTest, AConsistentBinaryFileStartingWithSolidStaysBinary) {
  struct Case {
    const char* what;
    int32_t count;
    std::vector<Facet> facets;
  };
  const Case cases[] = {
      {"no facets", 0, {}},
      {"one facet", 1, one_facet()},
      {"a count of -1", -1, {}},
      {"the lowest count", INT32_MIN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("solid.wrl"));
    write_file(path("solid.stl"), stl_bytes(c.count, c.facets, "solid binary\nendsolid binary\n"));
    write_file(path("plain.stl"), stl_bytes(c.count, c.facets, "binary"));
    ASSERT_EQ(run({"--text-stl", "plain.stl", "plain.wrl"}).status, 0);
    Result r = run({"--text-stl", "solid.stl", "solid.wrl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("solid.wrl")), read_file(path("plain.wrl")));
  }
}

// The screen after an ordinary run: banner, echo line on row 16, " Done!" on
// row 18, the closing prompt on row 25.
TEST_F(BatchHostTest, ScreenAfterARun) {
  Result r = convert(stl_bytes(1, one_facet()), {"--screen"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> expected = {
      "",
      "Software by Tavrinock tavrinock@example.com",
      "Input files and output files must be 8 character prefix and",
      "3 character suffix (DOS standard).",
      " Beta software use at your own risk.",
      "",
      " STL to Virtual Reality Modeling Language (WRL) 2.0 Utility",
      "",
      "",
      " ENTER STL (.STL) file:",
      "? in.stl",
      " ENTER Virtual Reality Modeling Language (.WRL) file (output):",
      "? out.wrl",
      "",
      "",
      " in.stl > out.wrl",
      "",
      " Done!",
      "",
      "",
      "",
      "",
      "",
      "",
      "Press any key to continue",
  };
  EXPECT_EQ(rows, expected);
}

// The final frame equals the screen text drawn here with the 8 x 16 glyphs in
// light grey on black, pixel for pixel (the cursor is hidden after input).
TEST_F(BatchHostTest, FrameMatchesTheScreenDrawnFromTheGlyphTable) {
  Result r = convert(stl_bytes(1, one_facet()), {"--screen", "--frame", "final.ppm"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 25u);

  const std::string ppm = read_file(path("final.ppm"));
  const std::string header = "P6\n640 400\n255\n";
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  ASSERT_EQ(ppm.size(), header.size() + 640 * 400 * 3);
  const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data() + header.size());
  int mismatches = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::string& row = rows[y / 16];
      const unsigned char c = x / 8 < static_cast<int>(row.size()) ? row[x / 8] : ' ';
      const bool lit = (vga_glyph_rows_8x16[c * 16 + y % 16] >> (7 - x % 8)) & 1;
      const unsigned char level = lit ? 0xAA : 0x00;
      const unsigned char* p = pixels + 3 * (y * 640 + x);
      if (p[0] != level || p[1] != level || p[2] != level) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace stl2wrl::testing
