// A text file's solids: where the reader finds each and what it is named,
// and a scene's look for a solid over its file's part options, in the
// shapes an assembly writes.

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pipeline/conversion.h"
#include "pipeline/held_facets.h"
#include "pipeline/text_stl_halves.h"
#include "pipeline/text_stl_reader.h"
#include "tests/pipeline/classic_nodes.h"
#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

using pipeline::TextSolid;

constexpr std::size_t kBufferBytes = 64 * 1024;  // the reader's, whose edge may cut a name

// `count` facets, the corners of each distinct from the others'.
std::string facets(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    text += "facet normal 0 0 1\nouter loop\n";
    for (int corner = 0; corner < 3; ++corner)
      text += "vertex " + std::to_string(n) + " " + std::to_string(corner) + " 1\n";
    text += "endloop\nendfacet\n";
  }
  return text;
}

std::string solid(const std::string& line, int first, int count) {
  return line + "\n" + facets(first, count) + "endsolid\n";
}

struct Found {
  std::vector<TextSolid> solids;
  int64_t facets = 0;
  std::string error;
};

Found solids_of(const std::string& file, const std::string& text) {
  write_file(file, text);
  OpenResult opened = system_files().open(file, OpenRequest{.read = true});
  EXPECT_EQ(opened.code, raw::kOk);
  Found found;
  if (opened.code != raw::kOk) return found;
  pipeline::TextStlReader reader;
  reader.open(*opened.file, file);
  pipeline::Facet facet;
  while (reader.next(facet)) ++found.facets;
  found.error = reader.error();
  found.solids = reader.solids();
  return found;
}

struct Wanted {
  std::string name;
  int64_t first_facet;
};

// Names as the "solid" line writes them, blanks around them dropped; the
// solids without facets left out; each one's offset is where a reading of
// its facets alone starts.
TEST_F(PipelineTest, TheReaderFindsEachSolidWithItsNameAndFirstFacet) {
  const std::string long_name(300, 'n');
  const std::string straddling = std::string(kBufferBytes - 8, ' ') + "solid across the edge";
  struct Case {
    const char* title;
    std::string text;
    std::vector<Wanted> wanted;
  };
  const Case cases[] = {
      {"two named solids", solid("solid body", 0, 2) + solid("solid pins", 2, 3),
       {{"body", 0}, {"pins", 2}}},
      {"blanks around a name, CR alone, keywords in capitals",
       "SOLID \t my part \t\r" + facets(0, 1) + "ENDSOLID x\rSolid\r" + facets(1, 2) + "endsolid",
       {{"my part", 0}, {"", 1}}},
      {"CRLF", "solid a\r\n" + facets(0, 1) + "endsolid a\r\nsolid b \r\n" + facets(1, 1) +
                   "endsolid\r\n",
       {{"a", 0}, {"b", 1}}},
      {"solids without facets make none", solid("solid empty", 0, 0) + solid("solid a", 0, 1) +
                                               solid("solid", 0, 0) + solid("solid b", 1, 1),
       {{"a", 0}, {"b", 1}}},
      {"a long name kept to its first bytes", solid("solid " + long_name, 0, 1),
       {{long_name.substr(0, pipeline::kLongestSolidName), 0}}},
      {"a name cut by the buffer's edge", solid(straddling, 0, 2), {{"across the edge", 0}}},
      {"a byte-order mark", "\xEF\xBB\xBF" + solid("solid x", 0, 1), {{"x", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Found found = solids_of(path("solids.stl"), c.text);
    ASSERT_EQ(found.error, "");
    ASSERT_EQ(found.solids.size(), c.wanted.size());
    for (std::size_t at = 0; at < c.wanted.size(); ++at) {
      SCOPED_TRACE(at);
      EXPECT_EQ(found.solids[at].name, c.wanted[at].name);
      EXPECT_EQ(found.solids[at].first_facet, c.wanted[at].first_facet);
      // Past blanks, the solid's first facet.
      const std::size_t start = c.text.find_first_not_of(" \t\r\n", std::size_t(found.solids[at].offset));
      EXPECT_EQ(c.text.substr(start, 5), "facet");
      EXPECT_LE(found.solids[at].offset, int64_t(start));
    }
  }
}

// A shape as the classic encoding writes it.
struct Shape {
  std::string def, material;
  std::vector<std::string> diffuse, transparency;
  std::size_t faces = 0;
};

const Node* only(const Node& node, const std::string& field) {
  const auto found = node.fields.find(field);
  return found == node.fields.end() || found->second.nodes.size() != 1 ? nullptr
                                                                       : &found->second.nodes[0];
}

std::vector<std::string> words(const Node& node, const std::string& field) {
  const auto found = node.fields.find(field);
  return found == node.fields.end() ? std::vector<std::string>{} : found->second.words;
}

std::vector<Shape> shapes_of(const std::string& text) {
  std::vector<Shape> shapes;
  ClassicParser parser(tokens_of(text));
  while (!parser.done()) {
    if (parser.peek() == "PROFILE" || parser.peek() == "META") {
      parser.take();
      parser.take();
      if (parser.peek().starts_with("\"")) parser.take();
      continue;
    }
    const Node root = parser.node();
    const Node* shape = only(root, "children");
    const Node* appearance = shape ? only(*shape, "appearance") : nullptr;
    const Node* material = appearance ? only(*appearance, "material") : nullptr;
    const Node* geometry = shape ? only(*shape, "geometry") : nullptr;
    if (!material || !geometry) {
      ADD_FAILURE() << "a root that is not a Transform with a shape";
      return shapes;
    }
    const std::vector<std::string> index = words(*geometry, "coordIndex");
    shapes.push_back({shape->def, material->def, words(*material, "diffuseColor"),
                      words(*material, "transparency"),
                      std::size_t(std::count(index.begin(), index.end(), "-1"))});
  }
  return shapes;
}

float number(const std::vector<std::string>& words) {
  EXPECT_EQ(words.size(), 1u);
  return words.empty() ? -1 : std::strtof(words[0].c_str(), nullptr);
}

// The look a scene gives a solid goes over its file's part options, field by
// field, wherever a solid of that name is read: in a file of several named
// solids, and in a file of one shape whose solids share the name.
TEST_F(PipelineTest, AScenesLookForASolidGoesOverItsFilesPartOptions) {
  write_file(path("led.stl"),
             solid("solid body", 0, 1) + solid("solid pins", 1, 2) + solid("solid lens", 3, 3));
  write_file(path("cube.stl"), solid("solid cube", 0, 2) + solid("solid cube", 2, 1));
  const pipeline::KicadMaterial* pin = pipeline::kicad_material("PIN-01");
  const pipeline::KicadMaterial* epoxy = pipeline::kicad_material("IC-BODY-EPOXY-04");
  ASSERT_TRUE(pin && epoxy);
  pipeline::AssemblyPart led;
  led.path = path("led.stl");
  led.material = epoxy;
  led.solids["pins"].material = pin;
  led.solids["pins"].name = "leads";
  led.solids["lens"].diffuse = pipeline::Rgb{1, 0, 0};
  led.solids["lens"].transparency = 0.5f;
  led.solids["no such solid"].name = "never";
  pipeline::AssemblyPart cube;
  cube.path = path("cube.stl");
  cube.diffuse = pipeline::Rgb{0, 0, 1};
  cube.solids["cube"].transparency = 0.25f;
  cube.solids["cube"].name = "box";
  const std::vector<pipeline::AssemblyPart> parts = {led, cube};
  pipeline::WriteOptions options;
  options.form = pipeline::StlForm::text;
  const pipeline::WriteResult result =
      pipeline::convert_assembly(system_files(), parts, path("out.x3dv"), options);
  ASSERT_TRUE(result.ok) << result.error;

  const std::vector<Shape> shapes = shapes_of(read_file(path("out.x3dv")));
  ASSERT_EQ(shapes.size(), 4u);
  const std::vector<std::string> red = {"1", "0", "0"}, blue = {"0", "0", "1"};
  EXPECT_EQ(shapes[0].def, "body");
  EXPECT_EQ(shapes[0].material, "IC-BODY-EPOXY-04");
  EXPECT_EQ(shapes[0].faces, 1u);
  EXPECT_EQ(shapes[1].def, "leads");
  EXPECT_EQ(shapes[1].material, "PIN-01");
  EXPECT_EQ(shapes[1].faces, 2u);
  EXPECT_EQ(shapes[2].def, "lens");
  EXPECT_EQ(shapes[2].material, "IC-BODY-EPOXY-04_2");
  EXPECT_EQ(shapes[2].diffuse, red);
  EXPECT_EQ(number(shapes[2].transparency), 0.5f);
  EXPECT_EQ(shapes[2].faces, 3u);
  EXPECT_EQ(shapes[3].def, "box");
  EXPECT_EQ(shapes[3].diffuse, blue);
  EXPECT_EQ(number(shapes[3].transparency), 0.25f);
  EXPECT_EQ(shapes[3].faces, 3u);
}

// A file large enough to be read in halves, its second solid's first facet
// where the second half starts: each solid is a shape with its own facets.
TEST_F(PipelineTest, ASolidsBoundAtTheHalvesSplitSurvives) {
  constexpr int kFacets = 12'000;  // well over the size read in halves
  const auto text_of = [](int first_solid) {
    return solid("solid first", 0, first_solid) +
           solid("solid second", first_solid, kFacets - first_solid);
  };
  // The split falls at the first facet line from the middle on: the first
  // solid's size that puts the second's first facet there.
  int first_solid = 0;
  for (int facets = kFacets / 2 - 200; facets < kFacets / 2 + 200 && first_solid == 0; ++facets) {
    const std::string text = text_of(facets);
    const std::size_t second = text.find("solid second\n") + std::string("solid second\n").size();
    const std::size_t middle = text.size() / 2;
    const std::size_t last_of_first = text.rfind("facet normal", second - 1);
    if (second >= middle && last_of_first < middle) first_solid = facets;
  }
  ASSERT_NE(first_solid, 0);
  const std::string text = text_of(first_solid);
  ASSERT_GT(int64_t(text.size()), pipeline::kSmallestFileInHalves);
  write_file(path("large.stl"), text);
  {
    OpenResult opened = system_files().open(path("large.stl"), OpenRequest{.read = true});
    ASSERT_EQ(opened.code, raw::kOk);
    const int64_t split = pipeline::find_facet_line(*opened.file, int64_t(text.size() / 2));
    ASSERT_EQ(text.substr(std::size_t(split) - std::string("solid second\n").size(), 12),
              "solid second");
    pipeline::HeldFacets held;
    ASSERT_TRUE(pipeline::read_text_in_halves(*opened.file, "large.stl", held));
    ASSERT_EQ(held.solids().size(), 2u);
    EXPECT_EQ(held.solids()[1].first_facet, first_solid);
  }
  for (const bool weld : {false, true}) {
    SCOPED_TRACE(weld ? "welded" : "not welded");
    pipeline::WriteOptions options;
    options.form = pipeline::StlForm::text;
    options.weld = weld;
    const pipeline::WriteResult result =
        pipeline::convert_stl(system_files(), path("large.stl"), path("large.x3dv"), options);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<Shape> shapes = shapes_of(read_file(path("large.x3dv")));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].def, "first");
    EXPECT_EQ(shapes[0].faces, std::size_t(first_solid));
    EXPECT_EQ(shapes[1].def, "second");
    EXPECT_EQ(shapes[1].faces, std::size_t(kFacets - first_solid));
  }
}

// Facets beyond the memory there is (with no end for a lack of memory, as
// in the program, a failed allocation throws): each solid is read again on
// its own from where its facets start, and is still a shape of its own.
TEST_F(PipelineTest, SolidsBeyondMemoryAreEachReadAgain) {
#if defined(_WIN32)
  GTEST_SKIP() << "the address space is limited with setrlimit, in a child made by fork";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
#else
  constexpr int kFacets = 1'500'000;  // 54 MB held, more while a run grows
  constexpr int kFirstSolid = 500'000;
  const std::string facet =
      "facet normal 0 0 0 outer loop vertex 1 2 3 vertex 4 5 6 vertex 7 8 9 endloop endfacet\n";
  {
    std::string text = "solid first\n";
    text.reserve(std::size_t(kFacets) * facet.size() + 64);
    for (int n = 0; n < kFacets; ++n) {
      if (n == kFirstSolid) text += "endsolid\nsolid second\n";
      text += facet;
    }
    write_file(path("big.stl"), text + "endsolid\n");
  }
  // In a child, whose address space is then limited to its own size and a
  // little more: what the conversion needs besides the facets.
  constexpr std::size_t kRoomBeyondNow = std::size_t{24} << 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::size_t used = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%zu", &used) != 1) used = 0;
      std::fclose(statm);
    }
    const rlim_t limit = rlim_t(used * std::size_t(::sysconf(_SC_PAGESIZE)) + kRoomBeyondNow);
    const rlimit address_space{limit, limit};
    if (used == 0 || ::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(2);
    pipeline::WriteOptions options;
    options.form = pipeline::StlForm::text;
    const pipeline::WriteResult result =
        pipeline::convert_stl(system_files(), path("big.stl"), path("big.x3dv"), options);
    if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
    ::_exit(result.ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<Shape> shapes = shapes_of(read_file(path("big.x3dv")));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].def, "first");
  EXPECT_EQ(shapes[0].faces, std::size_t(kFirstSolid));
  EXPECT_EQ(shapes[1].def, "second");
  EXPECT_EQ(shapes[1].faces, std::size_t(kFacets - kFirstSolid));
#endif
}

}  // namespace
}  // namespace stl2wrl::testing
