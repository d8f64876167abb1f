// An assembly read by Coin3D, a VRML 2.0 reader of its own: each part a
// shape with its DEF name, its faces, its points and its material, named
// as KiCad's library names it.

#include <Inventor/SbBox3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLAppearance.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLMaterial.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLViewpoint.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/converter/batch_host_fixture.h"

namespace stl2wrl::testing {
namespace {

constexpr int kFacetsA = 4;
constexpr int kFacetsB = 7;

// A shape as Coin has it.
struct CoinShape {
  std::string name, material;
  int faces = 0, points = 0;
  float shininess = -1, transparency = -1, ambient_intensity = -1;
};

// The scene Coin reads from `file`, referenced (the caller unrefs it); null,
// with the failure noted, when Coin cannot.
SoSeparator* coin_root(const std::string& file) {
  SoInput input;
  if (!input.openFile(file.c_str())) {
    ADD_FAILURE() << "Coin cannot open " << file;
    return nullptr;
  }
  SoSeparator* root = SoDB::readAll(&input);
  if (!root) {
    ADD_FAILURE() << "Coin cannot read " << file;
    return nullptr;
  }
  root->ref();
  return root;
}

std::vector<CoinShape> read_with_coin(const std::string& file) {
  std::vector<CoinShape> shapes;
  SoSeparator* root = coin_root(file);
  if (!root) return shapes;
  SoSearchAction search;
  search.setType(SoVRMLShape::getClassTypeId());
  search.setInterest(SoSearchAction::ALL);
  search.setSearchingAll(TRUE);
  search.apply(root);
  const SoPathList& found = search.getPaths();
  for (int i = 0; i < found.getLength(); ++i) {
    auto* shape = static_cast<SoVRMLShape*>(found[i]->getTail());
    CoinShape read;
    read.name = shape->getName().getString();
    auto* appearance = static_cast<SoVRMLAppearance*>(shape->appearance.getValue());
    auto* material =
        appearance ? static_cast<SoVRMLMaterial*>(appearance->material.getValue()) : nullptr;
    if (material) {
      read.material = material->getName().getString();
      read.shininess = material->shininess.getValue();
      read.transparency = material->transparency.getValue();
      read.ambient_intensity = material->ambientIntensity.getValue();
    }
    auto* faces = static_cast<SoVRMLIndexedFaceSet*>(shape->geometry.getValue());
    if (faces) {
      for (int at = 0; at < faces->coordIndex.getNum(); ++at)
        read.faces += faces->coordIndex[at] == -1 ? 1 : 0;
      if (auto* coord = static_cast<SoVRMLCoordinate*>(faces->coord.getValue()))
        read.points = coord->point.getNum();
    }
    shapes.push_back(read);
  }
  root->unref();
  return shapes;
}

class CoinAssembly : public BatchHostTest {
 protected:
  static void SetUpTestSuite() { SoDB::init(); }
  // What Coin made at its start goes with it, so no leak is Coin's.
  static void TearDownTestSuite() { SoDB::finish(); }
};

TEST_F(CoinAssembly, EachPartIsAShapeWithItsFacesAndMaterial) {
  write_file(path("body.stl"), distinct_facets_mesh(kFacetsA));
  write_file(path("pin.stl"), distinct_facets_mesh(kFacetsB));
  // The VRML formats Coin reads: plain, and gzipped as KiCad takes it.
  for (const char* output : {"led.wrl", "led.wrz"}) {
    SCOPED_TRACE(output);
    const Result result =
        run({"--weld", "--assemble", output, "--material", "IC-BODY-EPOXY-04", "body.stl",
             "--material", "pin-01", "pin.stl", "--material", "PIN-01", "--transparency", "0.5",
             "--name", "tab", "pin.stl", "body.stl"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<CoinShape> shapes = read_with_coin(path(output));
    ASSERT_EQ(shapes.size(), 4u);
    const struct {
      const char* name;
      const char* material;
      int facets;
      float shininess, transparency;
    } wanted[] = {
        {"body", "IC-BODY-EPOXY-04", kFacetsA, 0.35f, 0},
        {"pin", "PIN-01", kFacetsB, 0.7f, 0},
        {"tab", "PIN-01_2", kFacetsB, 0.7f, 0.5f},
        {"body_2", "", kFacetsA, 0.2f, 0},
    };
    for (std::size_t at = 0; at < shapes.size(); ++at) {
      SCOPED_TRACE(at);
      EXPECT_EQ(shapes[at].name, wanted[at].name);
      EXPECT_EQ(shapes[at].material, wanted[at].material);
      EXPECT_EQ(shapes[at].faces, wanted[at].facets);
      EXPECT_EQ(shapes[at].points, wanted[at].facets * 3);
      EXPECT_FLOAT_EQ(shapes[at].shininess, wanted[at].shininess);
      EXPECT_FLOAT_EQ(shapes[at].transparency, wanted[at].transparency);
    }
    EXPECT_FLOAT_EQ(shapes[0].ambient_intensity, 0.293f);
  }
}

// The box Coin finds for the whole file, its Transforms applied, and
// whether it holds a Viewpoint.
struct CoinBox {
  SbVec3f low, high;
  bool viewpoint = false;
};

CoinBox box_with_coin(const std::string& file) {
  CoinBox box;
  SoSeparator* root = coin_root(file);
  if (!root) return box;
  SoGetBoundingBoxAction bounding(SbViewportRegion(640, 480));
  bounding.apply(root);
  const SbBox3f found = bounding.getBoundingBox();
  box.low = found.getMin();
  box.high = found.getMax();
  SoSearchAction search;
  search.setType(SoVRMLViewpoint::getClassTypeId());
  search.apply(root);
  box.viewpoint = search.getPath() != nullptr;
  root->unref();
  return box;
}

void expect_box(const CoinBox& box, const std::array<float, 6>& wanted) {
  float size = 1;
  for (const float value : wanted) size = std::max(size, std::abs(value));
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(box.low[axis], wanted[std::size_t(axis) * 2], 1e-5f * size) << "lowest " << axis;
    EXPECT_NEAR(box.high[axis], wanted[std::size_t(axis) * 2 + 1], 1e-5f * size)
        << "highest " << axis;
  }
}

// A part of x 1..3, y 10..14, z -2..6 in the STL's units.
std::string box_part(float shift_x) {
  return stl_bytes(3, facets_from({{1 + shift_x, 10, -2, 3 + shift_x, 10, -2, 1 + shift_x, 14, -2},
                                   {3 + shift_x, 14, -2, 1 + shift_x, 10, 6, 3 + shift_x, 10, 6},
                                   {1 + shift_x, 14, 6, 3 + shift_x, 14, 6, 1 + shift_x, 10, -2}}));
}

// The vendor's part in metres, its height on y, placed for KiCad through
// the host: one file, each of --out-dir's, and an assembly whose box is
// that of both parts together, as Coin's bounding box finds them.
TEST_F(CoinAssembly, PlacementForKicadIsWhereCoinFindsTheModel) {
  write_file(path("imu.stl"), box_part(0));
  write_file(path("lid.stl"), box_part(4));  // x 5..7 beside it
  constexpr float kMetresToKicad = 1000 / 2.54f;
  const std::vector<std::string> placed = {"--units",  "m",        "--up",   "+y",
                                           "--center", "--ground", "--kicad"};
  // x 1..3, y -6..2 and z 10..14 after the up axis, centred and grounded.
  const std::array<float, 6> alone = {
      -1 * kMetresToKicad, 1 * kMetresToKicad, -4 * kMetresToKicad, 4 * kMetresToKicad, 0,
      4 * kMetresToKicad};
  std::vector<std::string> args = placed;
  args.insert(args.end(), {"imu.stl", "imu.wrl"});
  Result result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  expect_box(box_with_coin(path("imu.wrl")), alone);

  args = placed;
  args.insert(args.end(), {"--out-dir", "many", "imu.stl", "lid.stl"});
  result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  expect_box(box_with_coin(path("many/imu.wrl")), alone);
  expect_box(box_with_coin(path("many/lid.wrl")), alone);

  args = placed;
  args.insert(args.end(), {"--viewpoint", "--assemble", "both.wrl", "imu.stl", "lid.stl"});
  result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const CoinBox both = box_with_coin(path("both.wrl"));
  // Together x 1..7: centred at 4.
  expect_box(both, {-3 * kMetresToKicad, 3 * kMetresToKicad, -4 * kMetresToKicad,
                    4 * kMetresToKicad, 0, 4 * kMetresToKicad});
  EXPECT_TRUE(both.viewpoint);
  EXPECT_FALSE(box_with_coin(path("imu.wrl")).viewpoint);
}

// With --text-stl each named solid of a text file is a shape of its own.
TEST_F(CoinAssembly, EachNamedTextSolidIsAShape) {
  const auto solid = [](const std::string& name, int first, int count) {
    std::string text = "solid " + name + "\n";
    for (int n = first; n < first + count; ++n) {
      text += "facet normal 0 0 1\nouter loop\n";
      for (int corner = 0; corner < 3; ++corner)
        text += "vertex " + std::to_string(n) + " " + std::to_string(corner) + " 0\n";
      text += "endloop\nendfacet\n";
    }
    return text + "endsolid " + name + "\n";
  };
  write_file(path("led.stl"), solid("body", 0, kFacetsA) + solid("pins", 10, kFacetsB) +
                                  solid("body", 30, 1) + solid("", 40, 2));
  const Result result =
      run({"--text-stl", "--assemble", "led.wrl", "--material", "PIN-01", "led.stl"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<CoinShape> shapes = read_with_coin(path("led.wrl"));
  ASSERT_EQ(shapes.size(), 4u);
  const struct {
    const char* name;
    const char* material;
    int facets;
  } wanted[] = {{"body", "PIN-01", kFacetsA},
                {"pins", "PIN-01_2", kFacetsB},
                {"body_2", "PIN-01_3", 1},
                {"led", "PIN-01_4", 2}};
  for (std::size_t at = 0; at < shapes.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(shapes[at].name, wanted[at].name);
    EXPECT_EQ(shapes[at].material, wanted[at].material);
    EXPECT_EQ(shapes[at].faces, wanted[at].facets);
    EXPECT_EQ(shapes[at].points, wanted[at].facets * 3);
    EXPECT_FLOAT_EQ(shapes[at].shininess, 0.7f);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
