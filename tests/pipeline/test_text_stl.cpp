// Text STL: it converts to exactly the bytes of the binary file with the same
// vertices, in any of the forms text files come in; a malformed file is
// refused with its line number and leaves no output.

#include <bit>
#include <cstring>
#include <limits>

#include "pipeline/stl_form.h"
#include "pipeline/text_stl_reader.h"
#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

// Only the form is set; the other options keep the values WriteOptions starts with. The text cases
// take the default, and the detection cases pass StlForm::detect, which leaves the form to be
// found from the file. A caller that needs more, such as finite_only, sets it on the copy it gets
// back.
pipeline::WriteOptions as_text(pipeline::StlForm form = pipeline::StlForm::text) {
  pipeline::WriteOptions options;
  options.form = form;
  return options;
}

// A facet in text, its numbers written as given.
std::string facet_text(const std::array<const char*, 9>& v, const std::string& eol = "\n") {
  std::string s = "  facet normal 0 0 1" + eol + "    outer loop" + eol;
  // The nine numbers lie corner by corner as x, y, z, so corner 2 takes v[6], v[7] and v[8].
  for (int corner = 0; corner < 3; ++corner)
    s += std::string("      vertex ") + v[corner * 3] + " " + v[corner * 3 + 1] + " " +
         v[corner * 3 + 2] + eol;
  return s + "    endloop" + eol + "  endfacet" + eol;
}

// Only a to z change. Line ends, digits and signs pass through, so a text keeps its line numbers
// and its values.
std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Facets read before a fault are kept beside its message, so a test can ask for both. An empty
// error means the text was read to its end.
struct ReadOut {
  std::vector<std::array<float, 9>> facets;
  std::string error;
};

// What the reader makes of `bytes`, read straight from a file.
ReadOut read_text(const std::string& file, const std::string& bytes) {
  write_file(file, bytes);
  OpenResult opened = system_files().open(file, OpenRequest{.read = true});
  // An ASSERT would return without a value, which a function that returns ReadOut cannot do. The
  // check below leaves with no facets instead, so opened.file is not followed after a failed open.
  EXPECT_EQ(opened.code, raw::kOk);
  ReadOut out;
  if (opened.code != raw::kOk) return out;
  // Declared after `opened`, so it is destroyed first and the file outlives it.
  pipeline::TextStlReader reader;
  reader.open(*opened.file, file);
  // The same Facet is filled at each call, so its corners are copied out before the next one.
  pipeline::Facet facet;
  while (reader.next(facet)) out.facets.push_back(facet.vertices);
  // next() gives false at a fault as well as at the end; only the message, read after the loop,
  // tells the two apart.
  out.error = reader.error();
  return out;
}

// The forms exporters write, each read to exactly the floats meant.
TEST_F(PipelineTest, TextAsExportersWriteItGivesItsFloats) {
  using Row = std::array<float, 9>;
  // The pattern is spelled out because facets are compared by bits here: a NaN with another
  // payload or sign would not match.
  const float nan = std::bit_cast<float>(0x7fc00000u);
  const float inf = std::numeric_limits<float>::infinity();
  const std::array<const char*, 9> plain = {"0", "0", "0", "1", "0", "0", "0", "1", "0"};
  const Row plain_row = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // 0.000…01e297, every digit needed to come to 0.1.
  const std::string long_number = "0." + std::string(297, '0') + "1e297";
  // 2 + 297 + 5 = 304 characters. The value is 1e-298 times 1e297; a reader that kept only the
  // first 300 characters would lose the exponent and give 0.
  ASSERT_GT(long_number.size(), 300u);
  const std::array<const char*, 9> long_one = {long_number.c_str(), "0", "0", "1", "0", "0",
                                               "0", "1", "0"};
  const std::array<const char*, 9> signs = {"+1.5e+00", "-.25", "+0.5E-1", "INF", "-inf",
                                            "1e-50", "+nan", "NaN", "-Infinity"};
  // 1e-50 lies below the smallest single, about 1.4e-45, and must come out as +0 without an error,
  // unlike a number that is too large.
  const Row signs_row = {1.5f, -.25f, .05f, inf, -inf, 0, nan, nan, -inf};
  struct Case {
    const char* name;
    std::string text;
    // The facets of every solid in the text, one after the other: two solids of one facet each
    // give two rows.
    std::vector<Row> facets;
  };
  const Case cases[] = {
      {"capitals", upper_case("solid part\n" + facet_text(plain) + "endsolid part\n"),
       {plain_row}},
      {"mixed case",
       "Solid part\n Facet Normal 0 0 1\n  Outer Loop\n   Vertex 0 0 0\n   VERTEX 1 0 0\n"
       "   vertex 0 1 0\n  EndLoop\n EndFacet\nEndSolid part\n",
       {plain_row}},
      {"byte-order mark", "\xEF\xBB\xBFsolid part\n" + facet_text(plain) + "endsolid part\n",
       {plain_row}},
      {"CR alone, the name ending at the first",
       "solid my part\r" + facet_text(plain, "\r") + "endsolid my part\r" +
           upper_case("solid b\r" + facet_text(plain, "\r") + "endsolid b"),
       {plain_row, plain_row}},
      {"CRLF", "solid a\r\n" + facet_text(plain, "\r\n") + "endsolid a\r\n", {plain_row}},
      {"mixed line ends", "solid a\r\n" + facet_text(plain, "\r") + "endsolid a\n\rsolid b\r" +
                              facet_text(plain, "\n") + "endsolid b\r\n",
       {plain_row, plain_row}},
      {"a number of more than 300 characters",
       "solid\n" + facet_text(long_one) + "endsolid\n", {{0.1f, 0, 0, 1, 0, 0, 0, 1, 0}}},
      {"signs, exponents, underflow, the words for infinity and not a number",
       "solid\n" + facet_text(signs) + "endsolid\n", {signs_row}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOut out = read_text(path("forms.stl"), c.text);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.facets.size(), c.facets.size());
    // With unequal counts the loop below could index past the shorter list. Going on to the next
    // case, where an ASSERT would end the test, lets the remaining forms be tried too.
    if (out.facets.size() != c.facets.size()) continue;
    // Bytes are compared because == would call two equal NaNs different and would not tell -0 from
    // +0.
    for (std::size_t i = 0; i < c.facets.size(); ++i)
      EXPECT_EQ(std::memcmp(out.facets[i].data(), c.facets[i].data(), sizeof(Row)), 0)
          << "facet " << i;
  }
}

TEST_F(PipelineTest, TextGivesTheBytesOfItsBinaryTwin) {
  const float nan = std::bit_cast<float>(0x7fc00000u);
  const float inf = std::numeric_limits<float>::infinity();
  // The second facet holds values that a text form could lose: -0, both infinities and a NaN.
  // finite_only is not set in this test, so they are converted and not refused.
  const std::vector<Facet> twin =
      facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0},
                   {1e-3f, -.5f, 2, 1.5e10f, -0.0f, 3.25f, inf, -inf, nan},
                   {0.1f, 0.2f, 0.3f, 7, 8, 9, -1, -2, -3}});
  const std::string binary = stl_bytes(3, twin);
  // The expected text comes from the binary twin, and direct_output is held to it on the binary
  // first. A mismatch further down then points to the reading of text, not to the writing.
  const std::string expected = program_output(binary);
  EXPECT_SAME_BYTES(direct_output(binary), expected);

  const std::array<const char*, 9> first = {"0", "0", "0", "1", "0", "0", "0", "1", "0"};
  // The floats of the twin's second facet in other spellings: 1.5E+10 for 1.5e10f, -0 with its
  // sign, infinity as a short and as a long word.
  const std::array<const char*, 9> odd = {"1e-3", "-.5", "+2", "1.5E+10", "-0", "3.25",
                                          "inf", "-INFINITY", "nan"};
  // Here 7.0, 9e0 and "-2." stand for the twin's 7, 9 and -2.
  const std::array<const char*, 9> last = {"0.1", "0.2", "0.3", "7.0", "8", "9e0",
                                           "-1", "-2.", "-3"};
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text holds the three facets in the twin's order, however they are shared out among
  // solids, so one expected output serves every row. A new row has to keep that order.
  const Case cases[] = {
      {"one solid, LF", "solid cube\n" + facet_text(first) + facet_text(odd) +
                            facet_text(last) + "endsolid cube\n"},
      {"CRLF, and a name with spaces",
       "solid my part 2\r\n" + facet_text(first, "\r\n") + facet_text(odd, "\r\n") +
           facet_text(last, "\r\n") + "endsolid my part 2\r\n"},
      // Solids without names tell no shapes apart: one shape, as ever.
      {"three solids, no names, no final line end",
       "solid\n" + facet_text(first) + "endsolid\nsolid\n" + facet_text(odd) +
           "endsolid\n\n  solid \t\n" + facet_text(last) + "endsolid b"},
      {"tabs, runs of spaces, words split over lines",
       "solid\t x\n facet\tnormal 0 0\n1 outer\n\nloop vertex 0 0 0 vertex 1 0 0\tvertex\n0 1 "
       "0\nendloop endfacet" +
           facet_text(odd) + facet_text(last) + "endsolid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SAME_BYTES(direct_output(c.text, as_text()), expected);
    // The same text with the form left open: detection has to choose the text reader by itself and
    // end in the same bytes.
    EXPECT_SAME_BYTES(direct_output(c.text, as_text(pipeline::StlForm::detect)), expected);
  }
}

// The reader takes words where they stand in its buffer and carries one cut
// by the buffer's end to its front: every byte of a facet, a CR of a CRLF
// among them, falls on that edge once here, and the facet, a fault after it
// and the fault's line number must come out the same each time.
TEST_F(PipelineTest, TextReadsTheSameWhereverTheBufferEdgeFalls) {
  // This has to equal the reader's own size. With another value the edge would no longer fall
  // `shift` bytes into the facet, and the test could pass without trying those places.
  constexpr std::size_t kBufferBytes = 64 * 1024;  // the reader's
  const std::string head = "solid a\r\n";
  const std::string facet =
      facet_text({"+1.5", "-2.25e-3", "3", "4E1", "5", "6", "-7", "8.125", "9"}, "\r\n");
  const std::string fault = "Facet normal 0 0 1\r\nouter loop\r\nvertx 1 2 3\r\n";
  const std::array<float, 9> want = {1.5f, -2.25e-3f, 3, 40, 5, 6, -7, 8.125f, 9};
  // Both ends are included: at shift 0 the edge is just before the facet's first byte, at the last
  // shift just after the fault's last byte.
  for (std::size_t shift = 0; shift <= facet.size() + fault.size(); ++shift) {
    SCOPED_TRACE("the edge " + std::to_string(shift) + " bytes into the facet");
    // A space when the count is odd, then CRLFs, up to the facet's place.
    const std::size_t padding = kBufferBytes - shift - head.size();
    // At shift 0 the padding is 65536 - 0 - 9 = 65527 bytes, a space and 32763 CRLFs; at shift 1
    // it is 65526, no space and again 32763 CRLFs. The facet therefore starts at byte 65536 -
    // shift.
    std::string text = head + std::string(padding % 2, ' ');
    for (std::size_t pair = 0; pair < padding / 2; ++pair) text += "\r\n";
    text += facet + fault;
    const ReadOut out = read_text(path("edge.stl"), text);
    // The good facet has to be handed out although a fault follows it. ASSERT, because the next
    // line reads element 0.
    ASSERT_EQ(out.facets.size(), 1u);
    EXPECT_EQ(out.facets[0], want);
    const std::size_t fault_line = 1 + padding / 2 + 7 + 3;
    // With ": line " before the number and a colon after it, a number with a digit too many or too
    // few cannot match.
    EXPECT_NE(out.error.find(": line " + std::to_string(fault_line) +
                             ": expected 'vertex', found 'vertx'"),
              std::string::npos)
        << out.error;
  }
}

// A word longer than the whole buffer is still one word.
TEST_F(PipelineTest, TextNumberLongerThanTheBufferIsOneNumber) {
  // 204800 bytes, a little over three times the reader's 65536, so the word still fills the buffer
  // after it has been carried to the front.
  constexpr std::size_t kLongerThanTheBuffer = 200 * 1024;
  // 10^204800 times 10^-204800 is exactly 1, and each digit counts: with one zero lost the result
  // would be 0.1.
  const std::string one = "1" + std::string(kLongerThanTheBuffer, '0') + "e-" +
                          std::to_string(kLongerThanTheBuffer);
  // Only the last byte makes this no number. Without the x, the sevens would be a number beyond
  // single precision, which has a message of its own.
  const std::string junk = std::string(kLongerThanTheBuffer, '7') + "x";
  const std::string good = "solid\n" +
      facet_text({one.c_str(), "0", "0", "1", "0", "0", "0", "1", "0"}) + "endsolid\n";
  const ReadOut out = read_text(path("long.stl"), good);
  EXPECT_EQ(out.error, "");
  ASSERT_EQ(out.facets.size(), 1u);
  EXPECT_EQ(out.facets[0], (std::array<float, 9>{1, 0, 0, 1, 0, 0, 0, 1, 0}));
  const ReadOut bad = read_text(path("junk.stl"), "solid\nfacet normal 0 " + junk + " 0\n");
  // The text looked for stops after three sevens, so it does not fix how much of so long a word
  // the message shows.
  EXPECT_NE(bad.error.find("line 2: expected a number, found '777"), std::string::npos)
      << bad.error;
}

TEST_F(PipelineTest, EmptySolidGivesTheEmptyMeshOfABinaryFile) {
  // A solid without facets is no fault: it must convert, and to the same bytes as a binary file of
  // 0 facets.
  const std::string binary = direct_output(stl_bytes(0, {}));
  EXPECT_SAME_BYTES(direct_output("solid empty\nendsolid empty\n", as_text()), binary);
}

TEST_F(PipelineTest, MalformedTextNamesItsLine) {
  const std::string good = facet_text({"0", "0", "0", "1", "0", "0", "0", "1", "0"});
  struct Case {
    const char* name;
    std::string text;
    // A part of the error, not the whole of it. Some rows stop inside the quoted word, which
    // leaves open how the rest of it is shown.
    const char* message;
  };
  const Case cases[] = {
      {"empty file", "", "line 1: expected 'solid', found the end of the file"},
      {"no solid", "facet normal 0 0 1\n", "line 1: expected 'solid', found 'facet'"},
      {"misspelt vertex", "solid\n" + good + "facet normal 0 0 1\nouter loop\nvertx 1 2 3\n",
       "line 11: expected 'vertex', found 'vertx'"},
      {"a word for a number", "solid\n  facet normal 0 zero 1\n",
       "line 2: expected a number, found 'zero'"},
      {"a number with trailing junk", "solid\n" + good + "facet normal 0 0 1\nouter loop\n"
       "vertex 1 2 3x\n", "line 11: expected a number, found '3x'"},
      {"two vertices only", "solid\nfacet normal 0 0 1 outer loop\nvertex 1 2 3\nvertex 1 2 3\n"
       "endloop\n", "line 5: expected 'vertex', found 'endloop'"},
      {"missing endsolid", "solid a\n" + good, "line 9: expected 'facet' or 'endsolid', "
       "found the end of the file"},
      {"cut inside a facet", "solid a\r\n facet normal 0 0 1\r\n outer loop\r\n vertex 1 2",
       "line 4: expected a number, found the end of the file"},
      {"junk after a solid", "solid a\n" + good + "endsolid a\nsolid b\nendsolid b\n42\n",
       "line 12: expected 'solid', found '42'"},
      {"a long word that is no number",
       "solid a\nfacet normal 0 0 " + std::string(300, '1') + "x\n",
       "line 2: expected a number, found '111"},
      {"CR alone", "solid a\r" + upper_case(good + "facet normal 0 0 1\router loop\rvertx 1 2 3\r"),
       "line 11: expected 'vertex', found 'VERTX'"},
      {"CRLF counts once among other line ends",
       "solid a\r\n\r\n\rfacet normal 0 0 1\n\router loop\r\nvertex 1 2 x",
       "line 7: expected a number, found 'x'"},
      {"a byte-order mark alone", "\xEF\xBB\xBF",
       "line 1: expected 'solid', found the end of the file"},
      {"a byte-order mark after a blank", " \xEF\xBB\xBFsolid\n", "line 1: expected 'solid', found '"},
      {"a hexadecimal number", "solid\nfacet normal 0x1p0 0 1\n",
       "line 2: expected a number, found '0x1p0'"},
      {"two signs", "solid\nfacet normal +-1 0 1\n", "line 2: expected a number, found '+-1'"},
      {"a sign alone", "solid\nfacet normal 0 + 1\n", "line 2: expected a number, found '+'"},
      // An infinity no VRML reader takes: only the words may ask for one.
      {"a number beyond single precision", "solid\nfacet normal 0 1e999 1\n",
       "line 2: a number beyond single precision, found '1e999'"},
      {"a negative one at a vertex", "solid\n" + good + "facet normal 0 0 1\nouter loop\n"
       "vertex 1 2 -1e39\n", "line 11: a number beyond single precision, found '-1e39'"},
      {"a sign in front", "solid\nfacet normal +1e39 0 1\n",
       "line 2: a number beyond single precision, found '+1e39'"},
      {"a NUL inside a keyword", std::string("solid\0x\n", 8), "line 1: expected 'solid', found 'solid"},
      // The word is the file's: shown as escapes, it cannot work a terminal.
      {"escape sequences in a word", "solid\nfacet normal 0 \x1b]0;owned\x07\x1b[2J 1\n",
       "line 2: expected a number, found '\\x1b]0;owned\\x07\\x1b[2J'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = direct_error(c.text, as_text());
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("bad.stl"), std::string::npos) << error;
    // Asked of every row: an escape byte from the file may reach the message only spelled out in
    // plain characters.
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
}

// A malformed text file is found before the output is cut, wherever the
// fault stands.
TEST_F(PipelineTest, MalformedTextLeavesAnExistingOutputAsItWas) {
  write_file(path("out.wrl"), "kept");
  write_file(path("late.stl"), "solid a\n" + facet_text({"0", "0", "0", "1", "0", "0", "0", "1",
                                                          "0"}) + "endsolid a\nsolid b\nfacet\n");
  const pipeline::WriteResult result =
      pipeline::write_vrml(path("late.stl"), path("out.wrl"), as_text());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(read_file(path("out.wrl")), "kept");
}

// With finite_only, an infinity or a NaN among the corners is found with the
// facets in memory, before the output is cut, wherever it stands: in a
// small file, in either half of a large one, and in a large one whose halves
// do not stand for it (read whole). One in a normal, dropped, is no fault.
TEST_F(PipelineTest, ANonFiniteCornerOfTextIsRefusedBeforeTheCut) {
  const std::array<const char*, 9> plain = {"0", "0", "0", "1", "0", "0", "0", "1", "0"};
  // The -inf is the y of the second corner; one such number among the nine is enough.
  const std::array<const char*, 9> odd = {"0", "0", "0", "1", "-inf", "0", "0", "1", "0"};
  // A facet of `plain` is 116 bytes in text, so a half is 2,320,000 bytes. A shorter facet text or
  // a lower count could leave the file too small to be split, and the rows about halves would test
  // nothing new.
  constexpr int kFacetsInHalf = 20000;  // two of these make a file read in two halves
  std::string half;
  for (int i = 0; i < kFacetsInHalf; ++i) half += facet_text(plain);
  const std::string inf_normal =
      "facet normal nan inf 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\n";
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1 over the whole file, not within a half: after two halves of 20000 the bad
    // facet is number 40001.
    int facet;  // 0: converts
  };
  // The row whose halves do not stand for the file also ends inside an open solid, a fault in
  // itself. The infinity stands earlier in the file, and it is the one the error must name.
  const Case cases[] = {
      {"small", "solid\n" + facet_text(plain) + facet_text(odd) + "endsolid\n", 2},
      {"first half", "solid\n" + facet_text(odd) + half + half + "endsolid\n", 1},
      {"second half", "solid\n" + half + half + facet_text(odd) + "endsolid\n",
       2 * kFacetsInHalf + 1},
      {"halves that do not stand for the file",
       "solid\n" + half + facet_text(odd) + half + "endsolid\nsolid\n", kFacetsInHalf + 1},
      {"an infinity in a normal", "solid\n" + inf_normal + half + half + "endsolid\n", 0},
  };
  pipeline::WriteOptions options = as_text();
  options.finite_only = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("in.stl"), c.text);
    // Written again for each row, so no row's check rests on what the row before it left.
    write_file(path("out.wrl"), "kept");
    const pipeline::WriteResult result =
        pipeline::write_vrml(path("in.stl"), path("out.wrl"), options);
    // This row converts and replaces "kept", so the checks below would not hold for it.
    if (c.facet == 0) {
      EXPECT_TRUE(result.ok) << result.error;
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, path("in.stl") + ": facet " + std::to_string(c.facet) +
                                " has a coordinate that is infinite or not a number, which VRML "
                                "cannot hold");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings on a failure and a
    // converted output can run to megabytes.
    EXPECT_TRUE(read_file(path("out.wrl")) == "kept") << "the output was cut";
  }
}

TEST_F(PipelineTest, DetectionTellsTextFromBinary) {
  const std::string text = "solid a\n" + facet_text({"0", "0", "0", "1", "0", "0", "0", "1", "0"}) +
                           "endsolid a\n";
  // A binary header may start with "solid": its size decides.
  const std::string binary_solid = stl_bytes(1, one_facet(), "solid but binary");
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  // Detection does not ask for a complete solid: the bare word "sOLiD" counts as text, and what
  // follows is left for the reader to judge. After a byte-order mark, "soli" is one letter short
  // and does not count.
  const Case cases[] = {
      {"text", text, true},
      {"text shorter than a binary header", "solid\nendsolid\n", true},
      {"capitals", upper_case(text), true},
      {"mixed case", "sOLiD", true},
      {"byte-order mark", "\xEF\xBB\xBF" + text, true},
      {"byte-order mark, then no solid", "\xEF\xBB\xBFsoli", false},
      {"binary whose header starts with solid", binary_solid, false},
      {"binary", stl_bytes(1, one_facet()), false},
      {"neither", "hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("probe.stl"), c.bytes);
    EXPECT_EQ(pipeline::looks_like_text_stl(path("probe.stl")), c.text);
  }
  // The answer has to reach the conversion too: with the form left open, this file must still be
  // read as binary.
  EXPECT_SAME_BYTES(direct_output(binary_solid, as_text(pipeline::StlForm::detect)),
                    program_output(binary_solid));
  // Capitals count as the word in a text, so a header in capitals needs the size to decide as
  // well. A binary STL of one facet is 84 + 50 = 134 bytes.
  const std::string binary_capitals = stl_bytes(1, one_facet(), "SOLID but binary");
  write_file(path("probe.stl"), binary_capitals);
  EXPECT_FALSE(pipeline::looks_like_text_stl(path("probe.stl")));
  EXPECT_SAME_BYTES(direct_output(upper_case(text), as_text(pipeline::StlForm::detect)),
                    direct_output(text, as_text()));
}

}  // namespace
}  // namespace stl2wrl::testing
