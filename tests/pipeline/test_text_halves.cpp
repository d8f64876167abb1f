// A text file read in two halves at once: wherever the halves are split, they
// give the facets of one reading in order, or refuse, and then the message
// is the one reading's, its line number included.

#include <memory>
#include <tuple>

#include "pipeline/held_facets.h"
#include "pipeline/text_stl_halves.h"
#include "pipeline/text_stl_reader.h"
#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

using Row = std::array<float, 9>;

// A facet whose numbers come from `n`, so that a facet out of order shows.
std::string numbered_facet(int n, const std::string& eol = "\n") {
  std::string s = "  facet normal 0 0 1" + eol + "    outer loop" + eol;
  for (int corner = 0; corner < 3; ++corner) {
    s += "      vertex";
    for (int axis = 0; axis < 3; ++axis) {
      s += ' ';
      s += std::to_string(n * 9 + corner * 3 + axis);
    }
    s += eol;
  }
  return s + "    endloop" + eol + "  endfacet" + eol;
}

std::string numbered_solid(int first, int count, const std::string& eol = "\n",
                           const std::string& name = "part") {
  std::string s = "solid " + name + eol;
  for (int n = first; n < first + count; ++n) s += numbered_facet(n, eol);
  return s + "endsolid " + name + eol;
}

// A solid as the one reading finds it: name, first facet, offset.
using SolidRow = std::tuple<std::string, int64_t, int64_t>;
std::vector<SolidRow> rows_of(const std::vector<pipeline::TextSolid>& solids) {
  std::vector<SolidRow> rows;
  for (const pipeline::TextSolid& solid : solids)
    rows.emplace_back(solid.name, solid.first_facet, solid.offset);
  return rows;
}

std::vector<Row> rows_of(pipeline::FacetSource& source) {
  std::vector<Row> rows;
  pipeline::Facet facet;
  while (source.next(facet)) rows.push_back(facet.vertices);
  return rows;
}

class TextHalvesTest : public PipelineTest {
 protected:
  std::unique_ptr<OsFile> open_text(const std::string& text) {
    write_file(path("halves.stl"), text);
    OpenResult opened = system_files().open(path("halves.stl"), OpenRequest{.read = true});
    EXPECT_EQ(opened.code, raw::kOk);
    return std::move(opened.file);
  }

  // At every line whose first word is "facet": the halves hold the facets
  // of one reading exactly when that reading finds no fault.
  void expect_halves_agree(const std::string& text) {
    const std::unique_ptr<OsFile> file = open_text(text);
    if (!file) return;
    pipeline::TextStlReader whole;
    whole.open(*file, "halves.stl");
    const std::vector<Row> facets = rows_of(whole);
    const bool good = whole.error().empty();
    const std::vector<SolidRow> solids = rows_of(whole.solids());
    int splits = 0;
    for (int64_t split = pipeline::find_facet_line(*file, 0); split > 0;
         split = pipeline::find_facet_line(*file, split)) {
      SCOPED_TRACE("split at byte " + std::to_string(split));
      pipeline::HeldFacets held;
      EXPECT_EQ(pipeline::read_text_halves(*file, "halves.stl", split, held), good)
          << whole.error();
      EXPECT_EQ(rows_of(held), good ? facets : std::vector<Row>{});
      // The solids' bounds are the one reading's, wherever the split falls.
      if (good) {
        EXPECT_EQ(rows_of(held.solids()), solids);
      }
      ++splits;
    }
    EXPECT_GT(splits, 1);
  }
};

TEST_F(TextHalvesTest, HalvesGiveTheFacetsOfOneReadingOrRefuse) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", numbered_solid(0, 4)},
      {"CRLF", numbered_solid(0, 4, "\r\n")},
      {"CR alone", numbered_solid(0, 4, "\r")},
      {"several solids, capitals, a byte-order mark",
       "\xEF\xBB\xBF" + numbered_solid(0, 2) +
           "SOLID B\n  FACET NORMAL 0 0 1\n OUTER LOOP\n"
           "VERTEX 1 2 3 VERTEX 4 5 6 VERTEX 7 8 9\nENDLOOP ENDFACET\nENDSOLID B\n" +
           numbered_solid(2, 2, "\r")},
      {"facet lines between blank lines",
       "solid\n\n \t\nfacet normal 0 0 1 outer loop\n"
       "vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n\r\n\n  facet normal 0 0 1 "
       "outer loop vertex 1 1 1 vertex 2 1 1 vertex 1 2 1 endloop endfacet\nendsolid\n"},
      {"a fault before the split", numbered_solid(0, 1) +
                                       "solid\nfacet normal 0 0 1\n"
                                       "outer loop\nvertx 1 2 3\n" +
                                       numbered_facet(2) + "endsolid\n"},
      {"a fault after the split", numbered_solid(0, 3) + "solid\n" + numbered_facet(5) +
                                      "facet normal 0 0 1 outer lop\nendsolid\n"},
      {"named solids: a split at each one's first and last facet",
       numbered_solid(0, 2, "\n", "body") + numbered_solid(2, 1, "\r\n", "pins") +
           "solid  \n" + numbered_facet(3) + "endsolid\nsolid empty\nendsolid\n" +
           numbered_solid(4, 2, "\n", "body")},
      {"a facet line between solids", numbered_solid(0, 2) + numbered_facet(3) + "endsolid\n"},
      {"a facet line cutting a facet", "solid\nfacet normal 0 0 1\nouter loop\n" +
                                           numbered_facet(0) + numbered_facet(1) + "endsolid\n"},
      {"no endsolid at the end", numbered_solid(0, 3).substr(0, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_halves_agree(c.text);
  }
}

// Where a second half may start: after a line end, past blanks, a whole word
// "facet" in any case; nothing else.
// The bounds a placement needs come from both halves as they are read: the
// lowest corner is in the first, the highest in the second. A file that
// cannot be read in halves leaves them as they were.
TEST_F(TextHalvesTest, BoundsTakeEveryFacetOfBothHalves) {
  constexpr int kFacets = 40;
  const std::unique_ptr<OsFile> file = open_text(numbered_solid(0, kFacets));
  ASSERT_TRUE(file);
  const int64_t split = pipeline::find_facet_line(*file, file->size() / 2);
  ASSERT_GT(split, 0);
  // Twice the size, turned a quarter about z: (x, y, z) to (-2y, 2x, 2z).
  const pipeline::Matrix map{{{0, -2, 0}, {2, 0, 0}, {0, 0, 2}}};
  pipeline::Bounds bounds(map);
  pipeline::HeldFacets held;
  ASSERT_TRUE(pipeline::read_text_halves(*file, "halves.stl", split, held, nullptr, &bounds));
  ASSERT_FALSE(bounds.empty());
  const double last = (kFacets - 1) * 9 + 6;  // the last facet's last corner's x
  EXPECT_EQ(bounds.low(), (std::array<double, 3>{-2 * (last + 1), 0, 4}));
  EXPECT_EQ(bounds.high(), (std::array<double, 3>{-2, 2 * last, 2 * (last + 2)}));

  pipeline::Bounds untouched(map);
  pipeline::HeldFacets none;
  const std::unique_ptr<OsFile> broken = open_text(numbered_solid(0, kFacets) + "junk\n");
  const int64_t broken_split = pipeline::find_facet_line(*broken, broken->size() / 2);
  EXPECT_FALSE(
      pipeline::read_text_halves(*broken, "halves.stl", broken_split, none, nullptr, &untouched));
  EXPECT_TRUE(untouched.empty());
}

TEST_F(TextHalvesTest, FacetLinesAreFoundWhereTheyStart) {
  struct Case {
    const char* name;
    std::string text;
    int64_t from;
    int64_t found;
  };
  const Case cases[] = {
      {"after LF", "solid\nfacet normal", 0, 6},
      {"after CR alone, in capitals", "solid\rFACET normal", 0, 6},
      {"after CRLF and blank lines", "solid\r\n\r\n\t facet normal", 0, 11},
      {"not the line before `from`", "solid\nfacet a\nfacet b", 7, 14},
      {"not mid-line", "solid x facet\nendfacet facet\n", 0, -1},
      {"not a longer word", "solid\nfacets\nfacetnormal\n", 0, -1},
      {"not cut by the file's end", "solid\nfacet", 0, -1},
      {"not the start of the file", "facet normal", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<OsFile> file = open_text(c.text);
    if (!file) continue;
    EXPECT_EQ(pipeline::find_facet_line(*file, c.from), c.found);
  }
}

// A file large enough to be read in halves: it converts as its binary twin
// does, and a fault late in it is named by its line as one reading names it.
TEST_F(TextHalvesTest, LargeFileConvertsAndNamesALateFaultsLine) {
  constexpr int kFacets = 12'000;  // well over the size read in halves
  std::vector<std::array<float, 9>> rows;
  for (int n = 0; n < kFacets; ++n) {
    Row row;
    for (int i = 0; i < 9; ++i) row[std::size_t(i)] = float(n * 9 + i);
    rows.push_back(row);
  }
  const std::string text = numbered_solid(0, kFacets, "\r\n");
  ASSERT_GT(int64_t(text.size()), pipeline::kSmallestFileInHalves);
  pipeline::WriteOptions as_text;
  as_text.form = pipeline::StlForm::text;
  EXPECT_SAME_BYTES(direct_output(text, as_text),
                    direct_output(stl_bytes(kFacets, facets_from(rows))));

  constexpr int kLinesPerFacet = 7;
  for (const int bad_facet : {10, kFacets - 10}) {
    SCOPED_TRACE("a fault in facet " + std::to_string(bad_facet));
    std::string bad = numbered_solid(0, kFacets);
    const std::size_t vertex = bad.find("vertex", bad.find(numbered_facet(bad_facet)));
    ASSERT_NE(vertex, std::string::npos);
    bad.replace(vertex, 6, "vertx ");
    const int bad_line = 1 + bad_facet * kLinesPerFacet + 3;
    const std::string error = direct_error(bad, as_text);
    EXPECT_NE(error.find("bad.stl: line " + std::to_string(bad_line) +
                         ": expected 'vertex', found 'vertx'"),
              std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace stl2wrl::testing
