// Every output format read back by a reader of VRML and X3D of its own,
// Castle Game Engine's tovrmlx3d: it takes each file without a warning, and
// what it reads of each, written out again as classic X3D, is one scene in
// every format. Skipped when tovrmlx3d is missing (tools/bootstrap installs
// it with view3dscene).

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/output_formats.h"
#include "tests/converter/batch_host_fixture.h"
#include "tests/platform/run_program.h"

namespace stl2wrl::testing {
namespace {

constexpr int kCapFacets = 6;
constexpr int kBodyFacets = 9;
constexpr int kDottedFacets = 2;

// A node as the reader wrote it: its fields by name, so that the order in
// which each encoding gives them does not matter.
struct Node {
  std::string type, def;
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, std::vector<Node>> nodes;
  bool operator==(const Node&) const = default;
};

// Words of classic X3D: brackets and braces stand alone, commas are space,
// and the header, profile and meta lines say nothing of the scene.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#") || line.starts_with("PROFILE") || line.starts_with("META")) continue;
    std::string word;
    for (const char c : line) {
      const bool alone = c == '{' || c == '}' || c == '[' || c == ']';
      if (alone || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (alone) words.emplace_back(1, c);
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Nodes, their fields and their values, as classic X3D nests them.
class SceneReader {
 public:
  explicit SceneReader(std::vector<std::string> words) : words_(std::move(words)) {}

  std::vector<Node> nodes() {
    std::vector<Node> top;
    while (at_ < words_.size() && ok_) top.push_back(node());
    return top;
  }
  bool ok() const { return ok_; }

 private:
  const std::string& peek() const {
    static const std::string none;
    return at_ < words_.size() ? words_[at_] : none;
  }
  std::string take() { return at_ < words_.size() ? words_[at_++] : (ok_ = false, ""); }
  static bool starts_node(const std::string& word) {
    if (word == "DEF" || word == "USE") return true;
    return !word.empty() && std::isupper(static_cast<unsigned char>(word[0])) && word != "TRUE" &&
           word != "FALSE" && word != "NULL";
  }
  static bool is_field(const std::string& word) {
    return !word.empty() && std::islower(static_cast<unsigned char>(word[0]));
  }

  Node node() {
    Node node;
    if (peek() == "DEF") {
      take();
      node.def = take();
    }
    node.type = take();
    if (node.type == "USE") {
      node.def = take();
      return node;
    }
    if (take() != "{") ok_ = false;
    while (ok_ && peek() != "}") field(node);
    take();
    return node;
  }

  void field(Node& node) {
    const std::string name = take();
    if (!is_field(name)) {
      ok_ = false;
      return;
    }
    if (peek() == "[") {
      take();
      while (ok_ && peek() != "]") {
        if (starts_node(peek()))
          node.nodes[name].push_back(this->node());
        else
          node.values[name].push_back(take());
      }
      take();
      return;
    }
    if (starts_node(peek())) {
      node.nodes[name].push_back(this->node());
      return;
    }
    while (ok_ && at_ < words_.size() && peek() != "}" && !is_field(peek()))
      node.values[name].push_back(take());
  }

  std::vector<std::string> words_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// What tovrmlx3d reads of `file`, as X3D in its classic encoding.
struct Reading {
  int status = -1;
  std::string warnings;
  std::vector<Node> scene;
  bool parsed = false;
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
    SceneReader reader(words_of(read_file(path(".castle-out"))));
    reading.scene = reader.nodes();
    reading.parsed = reader.ok();
    return reading;
  }
};

// X3D gives a Viewpoint the centre to turn about; VRML 2.0 has no such field.
void drop_x3d_only_fields(std::vector<Node>& nodes) {
  for (Node& node : nodes) {
    if (node.type == "Viewpoint") node.values.erase("centerOfRotation");
    for (auto& [name, children] : node.nodes) drop_x3d_only_fields(children);
  }
}

// The shapes of the scene, each inside its Transform, by their DEF names.
std::map<std::string, const Node*> shapes_of(const std::vector<Node>& scene) {
  std::map<std::string, const Node*> shapes;
  for (const Node& top : scene) {
    if (top.type != "Transform" || !top.nodes.contains("children")) continue;
    for (const Node& child : top.nodes.at("children"))
      if (child.type == "Shape") shapes[child.def] = &child;
  }
  return shapes;
}

const Node* first(const Node& node, const std::string& field) {
  const auto found = node.nodes.find(field);
  return found == node.nodes.end() || found->second.empty() ? nullptr : &found->second.front();
}

int faces_of(const Node& shape) {
  const Node* faces = first(shape, "geometry");
  if (!faces || !faces->values.contains("coordIndex")) return -1;
  int count = 0;
  for (const std::string& index : faces->values.at("coordIndex")) count += index == "-1";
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
    EXPECT_TRUE(reading.parsed);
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
  EXPECT_EQ(colours->values.at("color").size(), 3u * kDottedFacets);

  for (const auto& [name, scene] : scenes) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(scene == wrl);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
