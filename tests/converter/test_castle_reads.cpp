// Every output format read back by a reader of VRML and X3D of its own,
// Castle Game Engine's tovrmlx3d: it takes each file without a warning, and
// what it reads of each, written out again as classic X3D, is one scene in
// every format. Skipped when tovrmlx3d is missing (tools/bootstrap installs
// it with view3dscene).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/output_formats.h"
#include "tests/converter/batch_host_fixture.h"
#include "tests/pipeline/classic_nodes.h"
#include "tests/platform/run_program.h"

namespace stl2wrl::testing {
namespace {

constexpr int kCapFacets = 6;
constexpr int kBodyFacets = 9;
constexpr int kDottedFacets = 2;

// Classic X3D as tovrmlx3d writes it, without its profile and meta lines,
// which say nothing of the scene (the header line is a comment).
std::vector<Node> scene_of(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("PROFILE") && !line.starts_with("META")) kept += line + '\n';
  ClassicParser parser(tokens_of(kept));
  std::vector<Node> nodes;
  while (!parser.done()) nodes.push_back(parser.node());
  return nodes;
}

// What tovrmlx3d reads of `file`, as X3D in its classic encoding.
struct Reading {
  int status = -1;
  std::string warnings;
  std::vector<Node> scene;
};

class CastleReads : public BatchHostTest {
 protected:
  void SetUp() override {
    if (run_program("/bin/sh", {"-c", "command -v tovrmlx3d >/dev/null"}) != 0)
      GTEST_SKIP() << "no tovrmlx3d (tools/bootstrap installs view3dscene)";
    BatchHostTest::SetUp();
  }

  Reading read_with_castle(const std::string& file) {
    Reading reading;
    reading.status =
        run_program("/bin/sh", {"-c", "exec tovrmlx3d \"$0\" --encoding classic --force-x3d", file},
                    {dir_.string(), path(".castle-out"), path(".castle-err")});
    reading.warnings = read_file(path(".castle-err"));
    reading.scene = scene_of(read_file(path(".castle-out")));
    return reading;
  }
};

// X3D gives a Viewpoint the centre to turn about; VRML 2.0 has no such field.
void drop_x3d_only_fields(std::vector<Node>& nodes) {
  for (Node& node : nodes) {
    if (node.type == "Viewpoint") node.fields.erase("centerOfRotation");
    for (auto& [name, field] : node.fields) drop_x3d_only_fields(field.nodes);
  }
}

// The shapes of the scene, each inside its Transform, by their DEF names.
std::map<std::string, const Node*> shapes_of(const std::vector<Node>& scene) {
  std::map<std::string, const Node*> shapes;
  for (const Node& top : scene) {
    if (top.type != "Transform" || !top.fields.contains("children")) continue;
    for (const Node& child : top.fields.at("children").nodes)
      if (child.type == "Shape") shapes[child.def] = &child;
  }
  return shapes;
}

const Node* first(const Node& node, const std::string& field) {
  const auto found = node.fields.find(field);
  return found == node.fields.end() || found->second.nodes.empty() ? nullptr
                                                                    : &found->second.nodes.front();
}

int faces_of(const Node& shape) {
  const Node* faces = first(shape, "geometry");
  if (!faces || !faces->fields.contains("coordIndex")) return -1;
  int count = 0;
  for (const std::string& index : faces->fields.at("coordIndex").words) count += index == "-1";
  return count;
}

std::string coloured_part() {
  std::vector<Facet> facets = facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}});
  facets[0].attribute = 0x8000 | 0x7c00;  // red, "valid" bit set
  facets[1].attribute = 0x001f;           // blue
  return stl_bytes(kDottedFacets, facets);
}

TEST_F(CastleReads, EveryFormatHoldsTheSameScene) {
  write_file(path("cap.stl"), distinct_facets_mesh(kCapFacets));
  write_file(path("body.stl"), distinct_facets_mesh(kBodyFacets));
  write_file(path("dots.stl"), coloured_part());
  // Exact numbers, so that every format holds the very same values.
  const std::vector<std::string> model = {"--exact", "--weld", "--units", "cm", "--rotate",
                                          "10,20,30", "--translate", "1,2,3", "--viewpoint",
                                          "--facet-colors"};
  const std::vector<std::string> parts = {"--material", "PIN-01", "cap.stl",
                                          "--color", "1,0.5,0", "--transparency", "0.25",
                                          "--name", "body", "body.stl", "dots.stl"};
  std::map<std::string, std::vector<Node>> scenes;
  for (const pipeline::OutputFormat& format : pipeline::output_formats()) {
    SCOPED_TRACE(format.name);
    const std::string output = "model" + std::string(format.ending);
    std::vector<std::string> args = model;
    args.insert(args.end(), {"--assemble", output});
    args.insert(args.end(), parts.begin(), parts.end());
    const Result converted = run(args);
    ASSERT_EQ(converted.status, 0) << converted.err;
    Reading reading = read_with_castle(output);
    EXPECT_EQ(reading.status, 0);
    EXPECT_EQ(reading.warnings, "");
    drop_x3d_only_fields(reading.scene);
    scenes[std::string(format.name)] = reading.scene;
  }

  // The scene as the reader has it: a Viewpoint, then each part's shape.
  const std::vector<Node>& wrl = scenes.at("wrl");
  ASSERT_FALSE(wrl.empty());
  EXPECT_EQ(wrl.front().type, "Viewpoint");
  const std::map<std::string, const Node*> shapes = shapes_of(wrl);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(faces_of(*shapes.at("cap")), kCapFacets);
  EXPECT_EQ(faces_of(*shapes.at("body")), kBodyFacets);
  EXPECT_EQ(faces_of(*shapes.at("dots")), kDottedFacets);
  const Node* appearance = first(*shapes.at("cap"), "appearance");
  const Node* material = appearance ? first(*appearance, "material") : nullptr;
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->def, "PIN-01");
  const Node* dots = first(*shapes.at("dots"), "geometry");
  ASSERT_NE(dots, nullptr);
  const Node* colours = first(*dots, "color");
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->fields.at("color").words.size(), 3u * kDottedFacets);

  for (const auto& [name, scene] : scenes) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(scene == wrl);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
