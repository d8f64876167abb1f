// The outputs of stl2wrl-batch read back by a small VRML reader of the
// test's own, as a viewer would read them: how many faces, which points
// they name, their colours, the scale and the bounds.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

using Point = std::array<float, 3>;

// What a reader takes from the file: the Transform's scale, the points, the
// faces (coordIndex split at -1) and the colours of the Color node.
struct Scene {
  Point scale{};
  std::vector<Point> points;
  std::vector<std::vector<long>> faces;
  std::vector<Point> colours;
};

// Words of the file: separators are white space and commas; '#' starts a comment.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool comment = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r') comment = false;
    if (comment) continue;
    const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
    if (separator || c == '#' || c == '[' || c == ']') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == '[' || c == ']') words.emplace_back(1, c);
      comment = comment || c == '#';
      continue;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A VRML float: strtof in the C locale, which the tests run in. The whole
// word must be the number.
float float_of(const std::string& word) {
  char* end = nullptr;
  const float value = std::strtof(word.c_str(), &end);
  EXPECT_EQ(*end, '\0') << "not a number: " << word;
  return value;
}

// The numbers between "name [" and "]", or none when the field is absent.
std::vector<std::string> field(const std::vector<std::string>& words, const std::string& name) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != name || words[i + 1] != "[") continue;
    std::vector<std::string> values;
    for (std::size_t k = i + 2; k < words.size() && words[k] != "]"; ++k)
      values.push_back(words[k]);
    return values;
  }
  return {};
}

std::vector<Point> triples(const std::vector<std::string>& values) {
  EXPECT_EQ(values.size() % 3, 0u);
  std::vector<Point> out;
  for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    out.push_back({float_of(values[i]), float_of(values[i + 1]), float_of(values[i + 2])});
  return out;
}

Scene read_vrml(const std::string& text) {
  const std::vector<std::string> words = words_of(text);
  Scene scene;
  for (std::size_t i = 0; i + 3 < words.size(); ++i)
    if (words[i] == "scale")
      scene.scale = {float_of(words[i + 1]), float_of(words[i + 2]), float_of(words[i + 3])};
  scene.points = triples(field(words, "point"));
  scene.colours = triples(field(words, "color"));
  std::vector<long> face;
  for (const std::string& word : field(words, "coordIndex")) {
    const long index = std::strtol(word.c_str(), nullptr, 10);
    if (index != -1) {
      face.push_back(index);
      continue;
    }
    scene.faces.push_back(face);
    face.clear();
  }
  EXPECT_TRUE(face.empty()) << "a face without its -1";
  return scene;
}

struct Bounds {
  Point low{}, high{};
};

Bounds bounds_of(const std::vector<Point>& points, float scale) {
  Bounds b;
  b.low.fill(std::numeric_limits<float>::infinity());
  b.high.fill(-std::numeric_limits<float>::infinity());
  for (const Point& p : points)
    for (std::size_t axis = 0; axis < 3; ++axis) {
      b.low[axis] = std::min(b.low[axis], p[axis] * scale);
      b.high[axis] = std::max(b.high[axis], p[axis] * scale);
    }
  return b;
}

uint32_t bits_of(float value) {
  return std::bit_cast<uint32_t>(value);
}

constexpr uint16_t kOwnBlue = 0x8000 | 31;  // bit 15: its own colour, blue in the low bits

// Facets whose numbers the program's seven-digit text carries exactly
// (quarters), sharing corners so that welding has something to do; every
// third facet has a colour of its own (bit 15 with blue in the low bits).
std::vector<Facet> quarter_facets(int count) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < count; ++i) {
    const float x = float(i % 7) * 0.25f, y = float(i / 7) * -1.5f;
    rows.push_back({x, y, 0, x + 0.25f, y, 0.75f, x, y - 1.5f, float(i) * 0.5f});
  }
  std::vector<Facet> facets = facets_from(rows);
  for (std::size_t i = 0; i < facets.size(); i += 3) facets[i].attribute = kOwnBlue;
  return facets;
}

// Finite random bit patterns: the values that need all nine digits.
std::vector<Facet> random_finite_facets(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<float, 9>> rows;
  rows.resize(std::size_t(count));
  for (auto& row : rows)
    for (float& value : row) {
      do value = std::bit_cast<float>(uint32_t(random()));
      while (!std::isfinite(value));
    }
  return facets_from(rows);
}

class ReadBackTest : public PipelineTest {
 protected:
  // stl2wrl-batch with `options` on `stl`: its output, read back.
  Scene converted(const std::string& stl, const std::vector<std::string>& options) {
    write_file(path("in.stl"), stl);
    std::vector<std::string> args = options;
    args.insert(args.end(), {path("in.stl"), path("out.wrl")});
    EXPECT_EQ(run_program(STL2WRL_BATCH, args), 0);
    return read_vrml(read_file(path("out.wrl")));
  }
};

constexpr Point kGrey{0.9f, 0.9f, 0.9f};
constexpr Point kBlue{0, 0, 1};

// Each face names three points that are its facet's corners, as floats, and
// every point is used; colours, when there are any, are one per face.
TEST_F(ReadBackTest, EachFacetIsOneFaceWithItsOwnCorners) {
  struct Case {
    std::vector<std::string> options;
    int extra_faces;  // the program repeats its last face twice
    float scale;
    bool colours;
  };
  const Case cases[] = {
      {{}, 2, 1, false},
      {{"--text-stl"}, 0, 1, false},
      {{"--scale", "2.5"}, 0, 2.5f, false},
      {{"--color", "1,0,.5"}, 0, 1, false},
      {{"--weld"}, 0, 1, false},
      {{"--facet-colors"}, 0, 1, true},
      {{"--facet-colors", "--weld", "--kicad"}, 0, 0.3937008f, true},
      {{"--exact"}, 0, 1, false},
      {{"--exact", "--weld", "--facet-colors"}, 0, 1, true},
  };
  for (const int count : {1, 2, 29}) {
    const std::vector<Facet> facets = quarter_facets(count);
    std::vector<Point> corners;
    for (const Facet& f : facets)
      corners.insert(corners.end(), f.vertices.begin(), f.vertices.end());
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << count << " facets with " << ::testing::PrintToString(c.options));
      const Scene scene = converted(stl_bytes(count, facets), c.options);
      ASSERT_EQ(scene.faces.size(), std::size_t(count + c.extra_faces));
      std::vector<bool> used(scene.points.size(), false);
      for (std::size_t face = 0; face < scene.faces.size(); ++face) {
        const std::size_t facet = std::min(face, std::size_t(count - 1));
        ASSERT_EQ(scene.faces[face].size(), 3u);
        for (std::size_t corner = 0; corner < 3; ++corner) {
          const long index = scene.faces[face][corner];
          ASSERT_TRUE(index >= 0 && std::size_t(index) < scene.points.size()) << index;
          used[std::size_t(index)] = true;
          EXPECT_EQ(scene.points[std::size_t(index)], facets[facet].vertices[corner])
              << "face " << face << " corner " << corner;
        }
      }
      EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "a point no face uses";
      EXPECT_EQ(scene.scale, (Point{c.scale, c.scale, c.scale}));
      const Bounds written = bounds_of(scene.points, c.scale), stl = bounds_of(corners, c.scale);
      EXPECT_EQ(written.low, stl.low);
      EXPECT_EQ(written.high, stl.high);
      if (!c.colours) {
        EXPECT_TRUE(scene.colours.empty());
        continue;
      }
      ASSERT_EQ(scene.colours.size(), std::size_t(count));
      for (std::size_t facet = 0; facet < std::size_t(count); ++facet)
        EXPECT_EQ(scene.colours[facet], facets[facet].attribute ? kBlue : kGrey) << facet;
    }
  }
}

// With --exact every finite coordinate reads back as the STL's own bits,
// where the program's seven digits lose most of them.
TEST_F(ReadBackTest, ExactNumbersReadBackAsTheSameBits) {
  constexpr int kFacets = 400;
  const std::vector<Facet> facets = random_finite_facets(kFacets, 20261214);
  const std::string stl = stl_bytes(kFacets, facets);
  const auto differing = [&](const Scene& scene) {
    int count = 0;
    EXPECT_EQ(scene.faces.size(), facets.size());
    for (std::size_t face = 0; face < std::min(scene.faces.size(), facets.size()); ++face)
      for (std::size_t corner = 0; corner < 3; ++corner)
        for (std::size_t axis = 0; axis < 3; ++axis) {
          const float written = scene.points[std::size_t(scene.faces[face][corner])][axis];
          count += bits_of(written) != bits_of(facets[face].vertices[corner][axis]);
        }
    return count;
  };
  EXPECT_EQ(differing(converted(stl, {"--exact"})), 0);
  EXPECT_EQ(differing(converted(stl, {"--exact", "--weld"})), 0);
  // The same file without --exact: the reason for the option.
  EXPECT_GT(differing(converted(stl, {"--text-stl"})), kFacets);
}

}  // namespace
}  // namespace stl2wrl::testing
