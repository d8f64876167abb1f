// The direct writer with default options against the headless host: the same
// bytes for every well-formed binary file, and a clear refusal, with no
// output left behind, for a file whose size does not match its count.

#include <bit>
#include <limits>
#include <random>

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

float from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

std::vector<Facet> numbered_facets(int n) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < n; ++i) {
    const float f = float(i);
    rows.push_back({f, f + 0.5f, -f, f * 3, 1.25f, f / 7, -0.1f * f, f * f, 2});
  }
  return facets_from(rows);
}

std::vector<Facet> random_facets(int n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<float, 9>> rows(n);
  for (auto& row : rows)
    for (float& value : row) value = from_bits(random());
  return facets_from(rows);
}

std::vector<Facet> odd_value_facets() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd = {
      -0.0f, 0.0f, from_bits(1), -from_bits(0x007fffff), std::numeric_limits<float>::min(),
      3.4e38f, -std::numeric_limits<float>::max(), inf, -inf, from_bits(0x7fc00000),
      from_bits(0xffc00000), from_bits(0x7f800001), 1e7f, 12345678.0f, 0.00001f, 1e-10f,
      16777217.0f, 0.1f};
  std::vector<std::array<float, 9>> rows;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    std::array<float, 9> row;
    for (std::size_t k = 0; k < 9; ++k) row[k] = odd[(i + k) % odd.size()];
    rows.push_back(row);
  }
  return facets_from(rows);
}

TEST_F(PipelineTest, SameBytesAsTheProgram) {
  struct Case {
    const char* name;
    std::vector<Facet> facets;
  };
  // Each facet is four index entries and a line holds eight, so the counts
  // around 2 (with the two extra faces: one line, then a partial second) and
  // around 7, 8, 9 put the line breaks in every place.
  const Case cases[] = {
      {"no facets", {}},
      {"one facet", one_facet()},
      {"two facets", numbered_facets(2)},
      {"three facets", numbered_facets(3)},
      {"seven facets", numbered_facets(7)},
      {"eight facets", numbered_facets(8)},
      {"nine facets", numbered_facets(9)},
      {"odd values: signed zeros, denormals, huge, infinities, NaNs", odd_value_facets()},
      {"random bit patterns across buffer refills", random_facets(2500, 20261214)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stl = stl_bytes(int32_t(c.facets.size()), c.facets);
    EXPECT_SAME_BYTES(direct_output(stl), program_output(stl));
  }
}

TEST_F(PipelineTest, AttributesAndNormalsDoNotReachTheOutput) {
  std::vector<Facet> facets = numbered_facets(3);
  const std::string plain = direct_output(stl_bytes(3, facets));
  for (Facet& f : facets) {
    f.attribute = 0xffff;
    f.normal = {7, 8, 9};
  }
  EXPECT_SAME_BYTES(direct_output(stl_bytes(3, facets, "COLOR=abcd")), plain);
}

TEST_F(PipelineTest, RefusesAFileWhoseSizeDoesNotMatchItsCount) {
  struct Case {
    const char* name;
    std::string stl;
  };
  const Case cases[] = {
      {"count beyond the facets", stl_bytes(4, numbered_facets(3))},
      {"facets beyond the count", stl_bytes(2, numbered_facets(3))},
      {"negative count", stl_bytes(-1, numbered_facets(1))},
      {"a facet cut short", stl_bytes(1, one_facet()).substr(0, 84 + 49)},
      {"shorter than the header", std::string(83, ' ')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = direct_error(c.stl);
    EXPECT_NE(error.find("bad.stl"), std::string::npos) << error;
    EXPECT_NE(error.find("bytes"), std::string::npos) << error;
  }
}

TEST_F(PipelineTest, ReplacesAnExistingOutputAndReportsAnUnwritableOne) {
  write_file(path("direct.wrl"), std::string(100000, 'x'));
  const std::string stl = stl_bytes(1, one_facet());
  EXPECT_SAME_BYTES(direct_output(stl), program_output(stl));

  const pipeline::WriteResult result =
      pipeline::write_vrml(path("direct.stl"), path("no-such-folder/out.wrl"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("out.wrl"), std::string::npos) << result.error;
}


// A watcher learns the mesh's facets and sees the work end complete, through
// every pass the options take; a text file's facets are known once read.
TEST_F(PipelineTest, ProgressCountsEveryPassToItsEnd) {
  constexpr int kFacets = 9000;  // more than one estimate's worth for the text reader
  std::vector<Facet> facets = numbered_facets(kFacets);
  facets[5].attribute = 0x801F;  // one facet with a colour of its own
  std::string text = "solid progress\n";
  for (const Facet& f : facets) {
    text += "facet normal 0 0 1\nouter loop\n";
    for (int corner = 0; corner < 3; ++corner)
      text += "vertex " + std::to_string(f.vertices[std::size_t(corner)][0]) + " " +
              std::to_string(f.vertices[std::size_t(corner)][1]) + " " +
              std::to_string(f.vertices[std::size_t(corner)][2]) + "\n";
    text += "endloop\nendfacet\n";
  }
  text += "endsolid progress\n";

  struct Case {
    const char* name;
    std::string input;
    bool weld, facet_colors, text_form;
    int units_per_facet;
  };
  const Case cases[] = {
      {"binary", stl_bytes(kFacets, facets), false, false, false, 4},
      {"welded", stl_bytes(kFacets, facets), true, false, false, 4},
      {"with facet colours", stl_bytes(kFacets, facets), false, true, false, 5},
      {"text", text, false, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkProgress progress;
    pipeline::WriteOptions options;
    options.weld = c.weld;
    options.facet_colors = c.facet_colors;
    options.form = c.text_form ? pipeline::StlForm::text : pipeline::StlForm::binary;
    options.progress = &progress;
    direct_output(c.input, options);
    EXPECT_EQ(progress.facets.load(), kFacets);
    EXPECT_EQ(progress.total.load(), int64_t{kFacets} * c.units_per_facet);
    EXPECT_EQ(progress.done.load(), progress.total.load());
  }
}

// The output replaces what its name reaches, so a name that reaches the
// input is refused and the input stays whole, however it is spelt.
TEST_F(PipelineTest, AnOutputThatIsTheInputIsRefused) {
  const std::string stl = stl_bytes(2, numbered_facets(2));
  write_file(path("in.stl"), stl);
  std::filesystem::create_hard_link(path("in.stl"), path("hard.stl"));
  std::filesystem::create_symlink(path("in.stl"), path("soft.stl"));
  pipeline::WriteOptions weld;
  weld.weld = true;
  for (const std::string& output :
       {path("in.stl"), path("./in.stl"), path("hard.stl"), path("soft.stl")}) {
    SCOPED_TRACE(output);
    const pipeline::WriteResult result = pipeline::write_vrml(path("in.stl"), output, weld);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("is the input file"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(path("in.stl")), stl);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
