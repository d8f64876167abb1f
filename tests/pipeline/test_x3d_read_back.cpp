// The X3D outputs read back as a viewer reads them: the XML by expat, the
// classic encoding (and the VRML beside it) by a small reader of the test's
// own. For each set of options both must carry the VRML output's scene:
// the same points to the bit, faces, colours, scale and material.

#include <expat.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pipeline/byte_sink.h"
#include "pipeline/conversion.h"
#include "pipeline/x3d_classic_writer.h"
#include "pipeline/x3d_xml_writer.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"
#include "tests/pipeline/classic_nodes.h"

namespace stl2wrl::testing {
namespace {

using Point = std::array<float, 3>;

// What a viewer takes from a file, whatever its encoding.
struct Scene {
  std::vector<float> scale, diffuse, specular;
  float crease_angle = 0;
  bool solid = true;  // the face set's defaults
  bool colour_per_vertex = true;
  std::vector<Point> points;
  std::vector<std::vector<long>> faces;  // coordIndex split at -1
  std::vector<Point> colours;
  std::vector<std::string> defs;  // the Shapes' DEF names, in order
  // The Transform's other fields, and the Viewpoint's: empty when absent.
  std::vector<float> rotation, translation;
  std::vector<float> view_position, view_orientation, view_field;
};

// A float as a reader takes it (strtof, in the C locale the tests run
// in); the whole word must be the number.
float float_of(const std::string& word) {
  char* end = nullptr;
  const float value = std::strtof(word.c_str(), &end);
  EXPECT_TRUE(!word.empty() && *end == '\0') << "not a number: '" << word << "'";
  return value;
}

std::vector<float> floats_of(const std::vector<std::string>& words) {
  std::vector<float> values;
  for (const std::string& word : words) values.push_back(float_of(word));
  return values;
}

std::vector<Point> triples_of(const std::vector<std::string>& words) {
  EXPECT_EQ(words.size() % 3, 0u);
  const std::vector<float> values = floats_of(words);
  std::vector<Point> out;
  for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    out.push_back({values[i], values[i + 1], values[i + 2]});
  return out;
}

std::vector<std::vector<long>> faces_of(const std::vector<std::string>& words) {
  std::vector<std::vector<long>> faces;
  std::vector<long> face;
  for (const std::string& word : words) {
    char* end = nullptr;
    const long index = std::strtol(word.c_str(), &end, 10);
    EXPECT_EQ(*end, '\0') << "not an index: " << word;
    if (index != -1) {
      face.push_back(index);
      continue;
    }
    faces.push_back(face);
    face.clear();
  }
  EXPECT_TRUE(face.empty()) << "a face without its -1";
  return faces;
}

bool bool_of(const std::string& word, const char* truth, const char* falsity) {
  EXPECT_TRUE(word == truth || word == falsity) << word;
  return word == truth;
}

// Words of a list: white space and commas separate them.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// ---- The XML encoding, through expat ----

struct XmlRead {
  bool well_formed = false;
  std::string error;                              // expat's words and the line
  std::vector<std::string> elements;              // each element's path from the root, in order
  std::map<std::string, std::string> attributes;  // "element@name": the last such element's
  Scene scene;
};

// The element names as paths: "X3D/Scene/Transform/...". Expat hands the
// start and end tags; the nesting is kept here.
struct Nesting {
  XmlRead* read;
  std::vector<std::string> open;
};

void XMLCALL nested_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& nesting = *static_cast<Nesting*>(data);
  nesting.open.emplace_back(name);
  std::string path;
  for (const std::string& element : nesting.open) path += (path.empty() ? "" : "/") + element;
  XmlRead& read = *nesting.read;
  read.elements.push_back(path);
  for (int i = 0; attributes[i]; i += 2) {
    const std::string key = std::string(name) + "@" + attributes[i];
    if (key == "Shape@DEF") {
      read.scene.defs.emplace_back(attributes[i + 1]);
      continue;
    }
    read.attributes[key] = attributes[i + 1];
  }
}

void XMLCALL nested_end(void* data, const XML_Char*) {
  static_cast<Nesting*>(data)->open.pop_back();
}

XmlRead read_x3d_xml(const std::string& text) {
  XmlRead read;
  Nesting nesting{&read, {}};
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), XML_ParserFree);
  XML_SetUserData(parser.get(), &nesting);
  XML_SetElementHandler(parser.get(), nested_start, nested_end);
  read.well_formed =
      XML_Parse(parser.get(), text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!read.well_formed) {
    read.error = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser.get()));
    return read;
  }
  const auto attribute = [&](const std::string& key) {
    const auto found = read.attributes.find(key);
    return found == read.attributes.end() ? std::string() : found->second;
  };
  Scene& scene = read.scene;
  scene.scale = floats_of(words_of(attribute("Transform@scale")));
  scene.diffuse = floats_of(words_of(attribute("Material@diffuseColor")));
  scene.specular = floats_of(words_of(attribute("Material@specularColor")));
  scene.crease_angle = float_of(attribute("IndexedFaceSet@creaseAngle"));
  scene.solid = bool_of(attribute("IndexedFaceSet@solid"), "true", "false");
  if (read.attributes.contains("IndexedFaceSet@colorPerVertex"))
    scene.colour_per_vertex = bool_of(attribute("IndexedFaceSet@colorPerVertex"), "true", "false");
  scene.faces = faces_of(words_of(attribute("IndexedFaceSet@coordIndex")));
  scene.points = triples_of(words_of(attribute("Coordinate@point")));
  scene.colours = triples_of(words_of(attribute("Color@color")));
  scene.rotation = floats_of(words_of(attribute("Transform@rotation")));
  scene.translation = floats_of(words_of(attribute("Transform@translation")));
  scene.view_position = floats_of(words_of(attribute("Viewpoint@position")));
  scene.view_orientation = floats_of(words_of(attribute("Viewpoint@orientation")));
  scene.view_field = floats_of(words_of(attribute("Viewpoint@fieldOfView")));
  return read;
}

// ---- The classic encoding (and VRML 2.0, its forerunner) ----

// The one node of `type` in a node's field, or an empty node (a failure).
const Node& only_node(const Node& parent, const std::string& field, const std::string& type) {
  static const Node kNone;
  const auto found = parent.fields.find(field);
  if (found == parent.fields.end() || found->second.nodes.size() != 1) {
    ADD_FAILURE() << parent.type << " has no single node in " << field;
    return kNone;
  }
  EXPECT_EQ(found->second.nodes[0].type, type);
  return found->second.nodes[0];
}

std::vector<std::string> words_in(const Node& node, const std::string& field) {
  const auto found = node.fields.find(field);
  return found == node.fields.end() ? std::vector<std::string>{} : found->second.words;
}

struct ClassicRead {
  std::string first_line;
  std::string profile;
  std::map<std::string, std::string> meta;  // with the strings' quotes
  std::vector<Node> roots;
  Scene scene;
};

ClassicRead read_classic(const std::string& text) {
  ClassicRead read;
  read.first_line = text.substr(0, text.find_first_of("\r\n"));
  ClassicParser parser(tokens_of(text));
  while (!parser.done()) {
    if (parser.peek() == "PROFILE") {
      parser.take();
      read.profile = parser.take();
    } else if (parser.peek() == "META") {
      parser.take();
      const std::string key = parser.take();
      read.meta[key] = parser.take();
    } else {
      read.roots.push_back(parser.node());
    }
  }
  if (read.roots.empty()) {
    ADD_FAILURE() << "no node";
    return read;
  }
  Scene& scene = read.scene;
  for (const Node& root : read.roots) {
    const auto children = root.fields.find("children");
    if (children == root.fields.end()) continue;
    for (const Node& child : children->second.nodes)
      if (!child.def.empty()) scene.defs.push_back(child.def);
  }
  // A Viewpoint may stand before the model's Transform.
  std::size_t model = 0;
  if (read.roots[0].type == "Viewpoint" && read.roots.size() > 1) {
    const Node& view = read.roots[0];
    scene.view_position = floats_of(words_in(view, "position"));
    scene.view_orientation = floats_of(words_in(view, "orientation"));
    scene.view_field = floats_of(words_in(view, "fieldOfView"));
    model = 1;
  }
  const Node& transform = read.roots[model];
  EXPECT_EQ(transform.type, "Transform");
  scene.scale = floats_of(words_in(transform, "scale"));
  scene.rotation = floats_of(words_in(transform, "rotation"));
  scene.translation = floats_of(words_in(transform, "translation"));
  const Node& shape = only_node(transform, "children", "Shape");
  const Node& material =
      only_node(only_node(shape, "appearance", "Appearance"), "material", "Material");
  scene.diffuse = floats_of(words_in(material, "diffuseColor"));
  scene.specular = floats_of(words_in(material, "specularColor"));
  const Node& faces = only_node(shape, "geometry", "IndexedFaceSet");
  const std::vector<std::string> crease = words_in(faces, "creaseAngle");
  scene.crease_angle = crease.size() == 1 ? float_of(crease[0]) : NAN;
  scene.solid = bool_of(words_in(faces, "solid").at(0), "TRUE", "FALSE");
  if (faces.fields.contains("colorPerVertex"))
    scene.colour_per_vertex = bool_of(words_in(faces, "colorPerVertex").at(0), "TRUE", "FALSE");
  scene.faces = faces_of(words_in(faces, "coordIndex"));
  scene.points = triples_of(words_in(only_node(faces, "coord", "Coordinate"), "point"));
  if (faces.fields.contains("color"))
    scene.colours = triples_of(words_in(only_node(faces, "color", "Color"), "color"));
  return read;
}

// ---- The comparison ----

std::vector<std::array<uint32_t, 3>> bits_of(const std::vector<Point>& points) {
  std::vector<std::array<uint32_t, 3>> bits;
  for (const Point& p : points) bits.push_back(std::bit_cast<std::array<uint32_t, 3>>(p));
  return bits;
}

// Everything a viewer shows, the numbers by their bits.
void expect_same_scene(const Scene& x3d, const Scene& vrml) {
  EXPECT_EQ(x3d.scale, vrml.scale);
  EXPECT_EQ(x3d.diffuse, vrml.diffuse);
  EXPECT_EQ(x3d.specular, vrml.specular);
  EXPECT_EQ(x3d.crease_angle, vrml.crease_angle);
  EXPECT_EQ(x3d.solid, vrml.solid);
  EXPECT_EQ(x3d.colour_per_vertex, vrml.colour_per_vertex);
  EXPECT_EQ(bits_of(x3d.points), bits_of(vrml.points));
  EXPECT_EQ(x3d.faces, vrml.faces);
  EXPECT_EQ(bits_of(x3d.colours), bits_of(vrml.colours));
}

// The paths of the elements an XML scene has, in document order.
std::vector<std::string> xml_elements(bool colours) {
  const std::string shape = "X3D/Scene/Transform/Shape";
  std::vector<std::string> elements = {"X3D",
                                       "X3D/head",
                                       "X3D/head/meta",
                                       "X3D/Scene",
                                       "X3D/Scene/Transform",
                                       shape,
                                       shape + "/Appearance",
                                       shape + "/Appearance/Material",
                                       shape + "/IndexedFaceSet",
                                       shape + "/IndexedFaceSet/Coordinate"};
  if (colours) elements.push_back(shape + "/IndexedFaceSet/Color");
  return elements;
}

void expect_x3d_headers(const XmlRead& xml, const ClassicRead& classic) {
  EXPECT_EQ(xml.attributes.at("X3D@version"), "3.3");
  EXPECT_EQ(xml.attributes.at("X3D@profile"), "Interchange");
  EXPECT_EQ(xml.attributes.at("meta@name"), "generator");
  EXPECT_EQ(xml.attributes.at("meta@content"), "stl2wrl");
  EXPECT_EQ(classic.first_line, "#X3D V3.3 utf8");
  EXPECT_EQ(classic.profile, "Interchange");
  EXPECT_EQ(classic.meta.at("\"generator\""), "\"stl2wrl\"");
}

constexpr uint16_t kOwnColour = 0x8000 | 31 << 10 | 8 << 5 | 3;  // bit 15: red 31, green 8, blue 3

// A strip of facets over a grid whose numbers mostly have no exact short
// text: negative and positive, shared corners for welding, a -0 and a
// tiny value; every third facet has a colour of its own. Enough facets
// that every list crosses the sink's buffer more than once.
std::vector<Facet> strip_facets(int count) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < count; ++i) {
    const float x = float(i % 37) * 0.1f - 1.7f, y = float(i / 37) * -0.3f;
    const float z = i == 5 ? -0.0f : i == 6 ? 1e-30f : float(i % 5) * 1.1f;
    rows.push_back({x, y, z, x + 0.1f, y, -z, x, y - 0.3f, z});
  }
  std::vector<Facet> facets = facets_from(rows);
  for (std::size_t i = 0; i < facets.size(); i += 3) facets[i].attribute = kOwnColour;
  return facets;
}

// The same facets as text STL; nine digits carry every float exactly.
std::string text_stl(const std::vector<Facet>& facets) {
  std::string text = "solid strip\n";
  char line[160];
  for (const Facet& f : facets) {
    text += "facet normal 0 0 1\nouter loop\n";
    for (const auto& v : f.vertices) {
      std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", double(v[0]), double(v[1]),
                    double(v[2]));
      text += line;
    }
    text += "endloop\nendfacet\n";
  }
  return text + "endsolid strip\n";
}

// Finite random bit patterns: the values that need all nine digits.
std::vector<Facet> random_finite_facets(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<float, 9>> rows(static_cast<std::size_t>(count));
  for (auto& row : rows)
    for (float& value : row) {
      do value = std::bit_cast<float>(uint32_t(random()));
      while (!std::isfinite(value));
    }
  return facets_from(rows);
}

class X3dReadBack : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_folder("stl2wrl-x3d-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The input converted to `output` with `options`: the file's text.
  std::string converted(const std::string& input, const pipeline::WriteOptions& options,
                        const std::string& output) {
    write_file(path("in.stl"), input);
    std::filesystem::remove(path(output));
    const pipeline::WriteResult result =
        pipeline::convert_stl(path("in.stl"), path(output), options);
    EXPECT_TRUE(result.ok) << result.error;
    return read_file(path(output));
  }

  std::filesystem::path dir_;
};

TEST_F(X3dReadBack, BothEncodingsCarryTheVrmlSceneForEachOption) {
  constexpr int kFacets = 1500;
  const std::vector<Facet> facets = strip_facets(kFacets);
  const std::string binary = stl_bytes(kFacets, facets);
  const std::string text = text_stl(facets);
  struct Case {
    const char* label;
    std::function<void(pipeline::WriteOptions&)> options;
    bool colours;  // a colour list follows
  };
  const Case cases[] = {
      {"no option", [](pipeline::WriteOptions&) {}, false},
      {"weld", [](pipeline::WriteOptions& o) { o.weld = true; }, false},
      {"scale", [](pipeline::WriteOptions& o) { o.scale = 0.3937008f; }, false},
      {"colour",
       [](pipeline::WriteOptions& o) {
         o.diffuse = pipeline::Rgb{1, 0, 0.5f};
       },
       false},
      {"facet colours", [](pipeline::WriteOptions& o) { o.facet_colors = true; }, true},
      {"weld, facet colours", [](pipeline::WriteOptions& o) { o.weld = o.facet_colors = true; },
       true},
      {"exact", [](pipeline::WriteOptions& o) { o.exact = true; }, false},
      {"exact, weld, facet colours, scale",
       [](pipeline::WriteOptions& o) {
         o.exact = o.weld = o.facet_colors = true;
         o.scale = 0.1f;
       },
       true},
      {"text STL", [](pipeline::WriteOptions& o) { o.form = pipeline::StlForm::text; }, false},
      {"text STL, weld, facet colours",
       [](pipeline::WriteOptions& o) {
         o.form = pipeline::StlForm::text;
         o.weld = o.facet_colors = true;
       },
       false},  // text STL has no attributes: no facet has a colour of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pipeline::WriteOptions options;
    c.options(options);
    const std::string& input = options.form == pipeline::StlForm::text ? text : binary;
    const ClassicRead vrml = read_classic(converted(input, options, "out.wrl"));
    ASSERT_EQ(vrml.scene.faces.size(), std::size_t(kFacets));
    ASSERT_EQ(vrml.scene.colours.size(), c.colours ? std::size_t(kFacets) : 0u);

    const XmlRead xml = read_x3d_xml(converted(input, options, "out.x3d"));
    ASSERT_TRUE(xml.well_formed) << xml.error;
    EXPECT_EQ(xml.elements, xml_elements(c.colours));
    const ClassicRead classic = read_classic(converted(input, options, "out.x3dv"));
    expect_x3d_headers(xml, classic);
    {
      SCOPED_TRACE("XML");
      expect_same_scene(xml.scene, vrml.scene);
    }
    {
      SCOPED_TRACE("classic");
      expect_same_scene(classic.scene, vrml.scene);
    }
  }
}

// With exact numbers every finite coordinate reads back from either
// encoding as the STL's own bits.
TEST_F(X3dReadBack, ExactNumbersReadBackAsTheSameBits) {
  constexpr int kFacets = 2000;
  const std::vector<Facet> facets = random_finite_facets(kFacets, 20270104);
  const std::string stl = stl_bytes(kFacets, facets);
  const auto differing = [&](const Scene& scene) {
    int count = 0;
    EXPECT_EQ(scene.faces.size(), facets.size());
    for (std::size_t face = 0; face < std::min(scene.faces.size(), facets.size()); ++face)
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const std::size_t point = std::size_t(scene.faces[face].at(corner));
        EXPECT_LT(point, scene.points.size());
        if (point >= scene.points.size()) return -1;
        for (std::size_t axis = 0; axis < 3; ++axis)
          count += std::bit_cast<uint32_t>(scene.points[point][axis]) !=
                   std::bit_cast<uint32_t>(facets[face].vertices[corner][axis]);
      }
    return count;
  };
  for (const bool weld : {false, true}) {
    SCOPED_TRACE(weld ? "welded" : "unwelded");
    pipeline::WriteOptions options;
    options.exact = true;
    options.weld = weld;
    const XmlRead xml = read_x3d_xml(converted(stl, options, "out.x3d"));
    ASSERT_TRUE(xml.well_formed) << xml.error;
    EXPECT_EQ(differing(xml.scene), 0);
    EXPECT_EQ(differing(read_classic(converted(stl, options, "out.x3dv")).scene), 0);
  }
  // Seven digits lose bits: the reason for the option.
  const XmlRead rounded = read_x3d_xml(converted(stl, {}, "out.x3d"));
  EXPECT_GT(differing(rounded.scene), kFacets);
}

// A file without facets (or with a negative count) is a face set with
// empty lists in either encoding, in either order of the lists.
TEST_F(X3dReadBack, NoFacetsIsAnEmptyFaceSet) {
  for (const int32_t count : {0, -1}) {
    for (const bool weld : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << (weld ? ", welded" : ""));
      pipeline::WriteOptions options;
      options.weld = weld;
      const std::string stl = stl_bytes(count, {});
      const XmlRead xml = read_x3d_xml(converted(stl, options, "out.x3d"));
      ASSERT_TRUE(xml.well_formed) << xml.error;
      EXPECT_EQ(xml.elements, xml_elements(false));
      const ClassicRead classic = read_classic(converted(stl, options, "out.x3dv"));
      for (const Scene* scene : {&xml.scene, &classic.scene}) {
        EXPECT_TRUE(scene->points.empty());
        EXPECT_TRUE(scene->faces.empty());
        EXPECT_EQ(scene->scale, (std::vector<float>{1, 1, 1}));
      }
    }
  }
}

// ---- DEF names, for models that have one ----

// Keeps what the sink hands over.
// ---- The placement, read back as a reader places the points ----

using Box = std::array<Point, 2>;  // lowest and highest x, y, z

// A point turned about a unit axis by an angle (Rodrigues' formula), in
// double as a reader would.
std::array<double, 3> turned(const std::array<double, 3>& p, const std::vector<float>& rotation) {
  if (rotation.empty()) return p;
  const double x = rotation.at(0), y = rotation.at(1), z = rotation.at(2);
  const double angle = rotation.at(3);
  const double c = std::cos(angle), s = std::sin(angle), dot = x * p[0] + y * p[1] + z * p[2];
  const std::array<double, 3> cross{y * p[2] - z * p[1], z * p[0] - x * p[2], x * p[1] - y * p[0]};
  const std::array<double, 3> axis{x, y, z};
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = p[i] * c + cross[i] * s + axis[i] * dot * (1 - c);
  return out;
}

// The box of the points after the file's Transform: scale, rotation, translation.
Box placed_box(const Scene& scene) {
  Box box{};
  box[0].fill(INFINITY);
  box[1].fill(-INFINITY);
  EXPECT_EQ(scene.scale.size(), 3u);
  for (const Point& point : scene.points) {
    std::array<double, 3> p{};
    for (std::size_t axis = 0; axis < 3; ++axis) p[axis] = double(point[axis]) * scene.scale.at(axis);
    p = turned(p, scene.rotation);
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (!scene.translation.empty()) p[axis] += scene.translation.at(axis);
      box[0][axis] = std::min(box[0][axis], float(p[axis]));
      box[1][axis] = std::max(box[1][axis], float(p[axis]));
    }
  }
  return box;
}

// Seven digits of a rotation's angle and axis, and of a translation, leave
// an error of a few parts in ten million of the model's size.
void expect_box_near(const Box& read, const Box& expected) {
  float size = 1;
  for (const Point& corner : expected)
    for (const float value : corner) size = std::max(size, std::abs(value));
  for (std::size_t end = 0; end < 2; ++end)
    for (std::size_t axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(read[end][axis], expected[end][axis], 1e-5f * size)
          << (end == 0 ? "lowest " : "highest ") << "xyz"[axis];
}

// The corners of the box x 1..3, y 10..14, z -2..6: its faces name all
// eight, so the box of any turn of it is that of its corners.
std::vector<Facet> box_facets() {
  return facets_from({{1, 10, -2, 3, 10, -2, 1, 14, -2},
                      {3, 14, -2, 1, 10, 6, 3, 10, 6},
                      {1, 14, 6, 3, 14, 6, 1, 10, -2}});
}

constexpr double kRoot2 = 1.4142135623730951;
constexpr double kToKicad = 1 / 2.54;

struct PlacementCase {
  const char* label;
  std::function<void(pipeline::WriteOptions&)> options;
  Box expected;
};

Box box(double x0, double x1, double y0, double y1, double z0, double z1) {
  return {Point{float(x0), float(y0), float(z0)}, Point{float(x1), float(y1), float(z1)}};
}

// Each by hand from the box x 1..3, y 10..14, z -2..6.
std::vector<PlacementCase> placement_cases() {
  using pipeline::LengthUnit;
  using pipeline::UpAxis;
  using pipeline::WriteOptions;
  return {
      {"millimetres", [](WriteOptions& o) { o.placement.unit = LengthUnit::mm; },
       box(1, 3, 10, 14, -2, 6)},
      {"centimetres", [](WriteOptions& o) { o.placement.unit = LengthUnit::cm; },
       box(10, 30, 100, 140, -20, 60)},
      {"metres", [](WriteOptions& o) { o.placement.unit = LengthUnit::m; },
       box(1000, 3000, 10000, 14000, -2000, 6000)},
      {"inches", [](WriteOptions& o) { o.placement.unit = LengthUnit::in; },
       box(25.4, 76.2, 254, 355.6, -50.8, 152.4)},
      {"mils", [](WriteOptions& o) { o.placement.unit = LengthUnit::mil; },
       box(0.0254, 0.0762, 0.254, 0.3556, -0.0508, 0.1524)},
      {"millimetres to KiCad", [](WriteOptions& o) { o.placement.kicad = true; },
       box(kToKicad, 3 * kToKicad, 10 * kToKicad, 14 * kToKicad, -2 * kToKicad, 6 * kToKicad)},
      {"metres to KiCad, scale 2",
       [](WriteOptions& o) {
         o.placement.unit = LengthUnit::m;
         o.placement.kicad = true;
         o.scale = 2;
       },
       box(2000 * kToKicad, 6000 * kToKicad, 20000 * kToKicad, 28000 * kToKicad,
           -4000 * kToKicad, 12000 * kToKicad)},
      {"up +z", [](WriteOptions& o) { o.placement.up = UpAxis::pos_z; }, box(1, 3, 10, 14, -2, 6)},
      {"up -z", [](WriteOptions& o) { o.placement.up = UpAxis::neg_z; },
       box(1, 3, -14, -10, -6, 2)},
      {"up +y", [](WriteOptions& o) { o.placement.up = UpAxis::pos_y; },
       box(1, 3, -6, 2, 10, 14)},
      {"up -y", [](WriteOptions& o) { o.placement.up = UpAxis::neg_y; },
       box(1, 3, -2, 6, -14, -10)},
      {"up +x", [](WriteOptions& o) { o.placement.up = UpAxis::pos_x; },
       box(-6, 2, 10, 14, 1, 3)},
      {"up -x", [](WriteOptions& o) { o.placement.up = UpAxis::neg_x; },
       box(-2, 6, 10, 14, -3, -1)},
      {"rotate 45 about z",
       [](WriteOptions& o) { o.placement.rotate_degrees = {0, 0, 45}; },
       box(-13 / kRoot2, -7 / kRoot2, 11 / kRoot2, 17 / kRoot2, -2, 6)},
      // x first, then z: the other order would give x -14..-10.
      {"rotate 90 about x, then 90 about z",
       [](WriteOptions& o) { o.placement.rotate_degrees = {90, 0, 90}; },
       box(-2, 6, 1, 3, 10, 14)},
      {"rotate 30 about y",
       [](WriteOptions& o) { o.placement.rotate_degrees = {0, 30, 0}; },
       // x' = x cos 30 + z sin 30, z' = -x sin 30 + z cos 30 over the corners.
       box(1 * std::sqrt(3.0) / 2 - 1, 3 * std::sqrt(3.0) / 2 + 3, 10, 14,
           -1.5 - 2 * std::sqrt(3.0) / 2, -0.5 + 6 * std::sqrt(3.0) / 2)},
      {"center", [](WriteOptions& o) { o.placement.center = true; }, box(-1, 1, -2, 2, -2, 6)},
      {"ground", [](WriteOptions& o) { o.placement.ground = true; }, box(1, 3, 10, 14, 0, 8)},
      {"translate", [](WriteOptions& o) { o.placement.translate = {1, 2, 3}; },
       box(2, 4, 12, 16, 1, 9)},
      {"center, ground, translate",
       [](WriteOptions& o) {
         o.placement.center = o.placement.ground = true;
         o.placement.translate = {1, 2, 3};
       },
       box(0, 2, 0, 4, 3, 11)},
      {"rotate 45 about z, center, ground",
       [](WriteOptions& o) {
         o.placement.rotate_degrees = {0, 0, 45};
         o.placement.center = o.placement.ground = true;
       },
       box(-3 / kRoot2, 3 / kRoot2, -3 / kRoot2, 3 / kRoot2, 0, 8)},
      {"up +y, rotate 90 about z, ground",
       [](WriteOptions& o) {
         o.placement.up = UpAxis::pos_y;
         o.placement.rotate_degrees = {0, 0, 90};
         o.placement.ground = true;
       },
       box(-2, 6, 1, 3, 0, 4)},
      {"centimetres, scale 2, ground",
       [](WriteOptions& o) {
         o.placement.unit = LengthUnit::cm;
         o.scale = 2;
         o.placement.ground = true;
       },
       box(20, 60, 200, 280, 0, 160)},
      // A vendor's part in metres with its height on y, for KiCad.
      {"metres, up +y, center, ground, KiCad",
       [](WriteOptions& o) {
         o.placement.unit = LengthUnit::m;
         o.placement.up = UpAxis::pos_y;
         o.placement.center = o.placement.ground = o.placement.kicad = true;
         o.weld = true;
       },
       box(-1000 * kToKicad, 1000 * kToKicad, -4000 * kToKicad, 4000 * kToKicad, 0,
           4000 * kToKicad)},
  };
}

// Every case in the three formats, binary and text, exact or not: the box a
// reader finds after the file's Transform is the one worked out by hand.
TEST_F(X3dReadBack, PlacementPutsTheBoxWhereEachOptionSays) {
  const std::vector<Facet> facets = box_facets();
  const std::string binary = stl_bytes(int32_t(facets.size()), facets);
  const std::string text = text_stl(facets);
  for (const PlacementCase& c : placement_cases()) {
    for (const bool as_text : {false, true}) {
      for (const bool exact : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.label << (as_text ? ", text STL" : "")
                                          << (exact ? ", exact" : ""));
        pipeline::WriteOptions options;
        c.options(options);
        options.exact = exact;
        if (as_text) options.form = pipeline::StlForm::text;
        const std::string& input = as_text ? text : binary;
        {
          SCOPED_TRACE("VRML");
          expect_box_near(placed_box(read_classic(converted(input, options, "out.wrl")).scene),
                          c.expected);
        }
        {
          SCOPED_TRACE("XML");
          const XmlRead xml = read_x3d_xml(converted(input, options, "out.x3d"));
          ASSERT_TRUE(xml.well_formed) << xml.error;
          expect_box_near(placed_box(xml.scene), c.expected);
        }
        {
          SCOPED_TRACE("classic");
          expect_box_near(placed_box(read_classic(converted(input, options, "out.x3dv")).scene),
                          c.expected);
        }
      }
    }
  }
}

// The placement is the Transform's alone: with exact numbers the points
// still read back as the STL's own bits, in order, in every format.
TEST_F(X3dReadBack, PlacedPointsStayTheStlsOwnBits) {
  constexpr int kFacets = 500;
  const std::vector<Facet> facets = random_finite_facets(kFacets, 20270105);
  const std::string stl = stl_bytes(kFacets, facets);
  pipeline::WriteOptions options;
  options.exact = true;
  options.placement = {.unit = pipeline::LengthUnit::m,
                       .kicad = true,
                       .up = pipeline::UpAxis::pos_y,
                       .rotate_degrees = {10, 20, 30},
                       .center = true,
                       .ground = true,
                       .translate = {1, 2, 3},
                       .viewpoint = true};
  std::vector<std::array<uint32_t, 3>> corners;
  for (const Facet& facet : facets)
    for (const auto& corner : facet.vertices) corners.push_back(std::bit_cast<std::array<uint32_t, 3>>(corner));
  const XmlRead xml = read_x3d_xml(converted(stl, options, "out.x3d"));
  ASSERT_TRUE(xml.well_formed) << xml.error;
  EXPECT_EQ(bits_of(xml.scene.points), corners);
  EXPECT_EQ(bits_of(read_classic(converted(stl, options, "out.x3dv")).scene.points), corners);
  EXPECT_EQ(bits_of(read_classic(converted(stl, options, "out.wrl")).scene.points), corners);
}

// The crease angle in each format: the program's 0.5 unless told, any
// value from 0 to pi as the number given.
TEST_F(X3dReadBack, CreaseAngleIsWrittenInEachFormat) {
  const std::vector<Facet> facets = box_facets();
  const std::string stl = stl_bytes(int32_t(facets.size()), facets);
  for (const float angle : {0.0f, 0.5f, 1.2f, 3.1415927f}) {
    SCOPED_TRACE(angle);
    pipeline::WriteOptions options;
    options.crease_angle = angle;
    // Seven digits: pi reads back as the float beside it.
    EXPECT_FLOAT_EQ(read_classic(converted(stl, options, "out.wrl")).scene.crease_angle, angle);
    const XmlRead xml = read_x3d_xml(converted(stl, options, "out.x3d"));
    ASSERT_TRUE(xml.well_formed) << xml.error;
    EXPECT_FLOAT_EQ(xml.scene.crease_angle, angle);
    EXPECT_FLOAT_EQ(read_classic(converted(stl, options, "out.x3dv")).scene.crease_angle, angle);
    options.exact = true;
    EXPECT_EQ(read_classic(converted(stl, options, "out.wrl")).scene.crease_angle, angle);
  }
}

// The Viewpoint frames the placed box: the camera stands outside it, looks
// at its centre, and every corner is inside the field of view.
void expect_framed(const Scene& scene, const Box& box) {
  ASSERT_EQ(scene.view_position.size(), 3u);
  ASSERT_EQ(scene.view_orientation.size(), 4u);
  ASSERT_EQ(scene.view_field.size(), 1u);
  const std::array<double, 3> camera{scene.view_position[0], scene.view_position[1],
                                     scene.view_position[2]};
  const std::array<double, 3> looking = turned({0, 0, -1}, scene.view_orientation);
  const std::array<double, 3> up = turned({0, 1, 0}, scene.view_orientation);
  EXPECT_GT(up[2], 0) << "the model's top is up on the screen";
  const double half_field = scene.view_field[0] / 2;
  // Through atan2, which keeps small angles that acos near 1 would lose.
  const auto angle_to = [&](const std::array<double, 3>& at) {
    const std::array<double, 3> d{at[0] - camera[0], at[1] - camera[1], at[2] - camera[2]};
    const double dot = d[0] * looking[0] + d[1] * looking[1] + d[2] * looking[2];
    const std::array<double, 3> cross{d[1] * looking[2] - d[2] * looking[1],
                                      d[2] * looking[0] - d[0] * looking[2],
                                      d[0] * looking[1] - d[1] * looking[0]};
    return std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                      dot);
  };
  std::array<double, 3> centre{};
  bool inside = true;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    centre[axis] = (double(box[0][axis]) + box[1][axis]) / 2;
    inside = inside && camera[axis] >= box[0][axis] && camera[axis] <= box[1][axis];
  }
  EXPECT_FALSE(inside) << "the camera is inside the box";
  EXPECT_LT(angle_to(centre), 1e-4);
  double widest = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const std::array<double, 3> at{box[corner & 1][0], box[(corner >> 1) & 1][1],
                                   box[(corner >> 2) & 1][2]};
    widest = std::max(widest, angle_to(at));
  }
  EXPECT_LE(widest, half_field);
  // Near enough that the box fills much of the view, not a speck in it.
  EXPECT_GT(widest, half_field / 3);
}

TEST_F(X3dReadBack, ViewpointFramesThePlacedModelInEachFormat) {
  const std::vector<Facet> facets = box_facets();
  const std::string stl = stl_bytes(int32_t(facets.size()), facets);
  for (const PlacementCase& c : placement_cases()) {
    SCOPED_TRACE(c.label);
    pipeline::WriteOptions options;
    c.options(options);
    options.placement.viewpoint = true;
    {
      SCOPED_TRACE("VRML");
      expect_framed(read_classic(converted(stl, options, "out.wrl")).scene, c.expected);
    }
    {
      SCOPED_TRACE("XML");
      const XmlRead xml = read_x3d_xml(converted(stl, options, "out.x3d"));
      ASSERT_TRUE(xml.well_formed) << xml.error;
      expect_framed(xml.scene, c.expected);
    }
    {
      SCOPED_TRACE("classic");
      expect_framed(read_classic(converted(stl, options, "out.x3dv")).scene, c.expected);
    }
  }
  // None asked for: none written.
  EXPECT_TRUE(read_classic(converted(stl, {}, "out.wrl")).scene.view_position.empty());
}

class StringDrain final : public pipeline::SinkDrain {
 public:
  bool take(const char* bytes, std::size_t count, pipeline::Handover) override {
    text.append(bytes, count);
    return true;
  }
  int32_t close() override { return raw::kOk; }
  int32_t failure() const override { return raw::kOk; }
  FailureCause failure_cause() const override { return FailureCause::unknown; }
  std::string text;
};

using MakeWriter = std::unique_ptr<pipeline::ModelWriter> (*)(pipeline::ByteSink&,
                                                              const pipeline::WriterSettings&);

// One model of a facet for each name, as an assembly would hand them.
std::string models_named(MakeWriter make, const std::vector<std::string>& names) {
  StringDrain drain;
  pipeline::ByteSink sink(drain, nullptr);
  const std::unique_ptr<pipeline::ModelWriter> writer = make(sink, {});
  const pipeline::Point corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const pipeline::Face face[] = {{0, 1, 2}};
  writer->begin_file();
  for (const std::string& name : names) {
    writer->begin_model({.name = name, .appearance = {}, .transform = {}});
    const auto points = [&] {
      writer->begin_points();
      writer->points(corners);
      writer->end_points();
    };
    const auto faces = [&] {
      writer->begin_faces(false);
      writer->faces(face);
      writer->end_faces();
    };
    if (writer->order() == pipeline::ListOrder::faces_first) {
      faces();
      points();
    } else {
      points();
      faces();
    }
    writer->end_model();
  }
  writer->end_file();
  EXPECT_EQ(sink.finish(), raw::kOk);
  return drain.text;
}

// Each name becomes a DEF name that is an XML name and a classic
// identifier, no keyword, and given once; a model without a name has none.
TEST(X3dNames, EachNamedModelGetsAValidDefNameOfItsOwn) {
  const std::vector<std::string> names = {
      "bracket",  "",   "two words", "two words",           "two_words_2",
      "3d-print", "-x", "TRUE",      "<a href='x'>&amp;\"", "\xc3\xa9t\xc3\xa9"};
  const std::vector<std::string> defs = {"bracket",       "two_words",          "two_words_2",
                                         "two_words_2_2", "_3d-print",          "_-x",
                                         "_TRUE",         "_a_href__x___amp__", "__t__"};
  const XmlRead xml = read_x3d_xml(models_named(pipeline::make_x3d_writer, names));
  ASSERT_TRUE(xml.well_formed) << xml.error;
  EXPECT_EQ(xml.scene.defs, defs);
  EXPECT_EQ(std::count(xml.elements.begin(), xml.elements.end(), "X3D/Scene/Transform"),
            std::ptrdiff_t(names.size()));
  const ClassicRead classic = read_classic(models_named(pipeline::make_x3d_classic_writer, names));
  EXPECT_EQ(classic.scene.defs, defs);
  EXPECT_EQ(classic.roots.size(), names.size());
}

}  // namespace
}  // namespace stl2wrl::testing
