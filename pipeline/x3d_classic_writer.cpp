/*
 * Writes a scene of meshes as X3D classic text, appending it to a ByteSink piece by piece. The
 * text nests across calls: begin_model() leaves the Transform, its children list, the Shape and
 * the IndexedFaceSet open, the point, face and colour lists go inside that geometry, and
 * end_model() closes all four. Calls out of order therefore give unbalanced brackets. The x3d
 * helpers make the number texts, and one set of DEF names lasts for the writer's whole life.
 */
#include "pipeline/x3d_classic_writer.h"

#include <array>
#include <optional>
#include <string>

#include "pipeline/x3d_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr const char* kChildrenOpen = "  children [";
constexpr const char* kAppearanceOpen = "      appearance Appearance {";
// Closes the Material and the Appearance that begin_model() opened, then opens the geometry and
// leaves it open. With solid FALSE a viewer draws both sides of a face, whichever way its corners
// run.
constexpr const char* kBeforePoints[] = {"        }", "      }", "      geometry IndexedFaceSet {",
                                         "        solid FALSE"};
constexpr const char* kPointsOpen[] = {"        coord Coordinate {", "          point ["};
constexpr const char* kPointsClose[] = {"          ]", "        }"};
// With colorPerVertex FALSE and no colorIndex, X3D gives the colours to the faces in order: the
// first colour to the first face, and so on.
constexpr const char* kColoursOpen[] = {"        colorPerVertex FALSE", "        color Color {",
                                        "          color ["};
constexpr const char* kColoursClose[] = {"          ]", "        }"};
// Innermost first: the IndexedFaceSet, the Shape, the children list, the Transform. It must match
// what begin_model() leaves open.
constexpr const char* kModelClosing[] = {"      }", "    }", "  ]", "}"};

// Fields may come in any order: the points first, as the VRML writer has
// them, so that welding hands each vertex over as it numbers it.
class X3dClassicWriter final : public ModelWriter {
 public:
  X3dClassicWriter(ByteSink& sink, const WriterSettings& settings)
      : sink_(sink), exact_(settings.exact) {}

  ListOrder order() const override { return ListOrder::points_first; }

  void begin_file() override {
    // The header comment has to be the file's first line, with PROFILE next and META after it,
    // before any node.
    sink_.text("#X3D V");
    sink_.text(x3d::kVersion);
    line(" utf8");
    sink_.text("PROFILE ");
    line(x3d::kProfile);
    sink_.text("META \"generator\" \"");
    sink_.text(x3d::kGenerator);
    line("\"");
    line("");
  }
  void viewpoint(const Viewpoint& view) override {
    line("Viewpoint {");
    field("  position", x3d::point_text(view.position, exact_));
    field("  orientation", x3d::rotation_text(view.orientation, exact_));
    field("  fieldOfView", x3d::number_text(view.field_of_view, exact_));
    field("  centerOfRotation", x3d::point_text(view.center, exact_));
    line("}");
  }
  void begin_model(const ModelStart& model) override {
    line("Transform {");
    const Transform& transform = model.transform;
    const float scale = transform.scale;
    field("  scale", x3d::triple_text(scale, scale, scale, exact_));
    // A zero angle or an all-zero translation is X3D's default, so the line can go; -0 compares
    // equal to 0 and is left out too.
    if (transform.rotation.angle != 0)
      field("  rotation", x3d::rotation_text(transform.rotation, exact_));
    if (transform.translation != std::array<float, 3>{})
      field("  translation", x3d::point_text(transform.translation, exact_));
    line(kChildrenOpen);
    named_line("    ", "Shape {", model.name);
    line(kAppearanceOpen);
    const std::optional<FullMaterial>& full = model.appearance.full;
    // Shape and Material draw on the same set of names: if both are called "part", the Shape,
    // written first, gets "part" and the Material "part_2".
    named_line("        material ", "Material {", full ? full->name : std::string_view());
    field("          diffuseColor", x3d::colour_text(model.appearance.diffuse, exact_));
    if (!full) {
      // Without a full material only the diffuse and this fixed specular colour are written; the
      // other fields keep X3D's defaults.
      field("          specularColor", x3d::colour_text(x3d::kSpecular, exact_));
    } else {
      field("          emissiveColor", x3d::colour_text(full->emissive, exact_));
      field("          specularColor", x3d::colour_text(full->specular, exact_));
      field("          ambientIntensity", x3d::number_text(full->ambient_intensity, exact_));
      field("          shininess", x3d::number_text(full->shininess, exact_));
      field("          transparency", x3d::number_text(full->transparency, exact_));
    }
    lines(kBeforePoints);
    // A field of the IndexedFaceSet, so it can only follow the lines that open that node.
    field("        creaseAngle", x3d::crease_text(model.crease_angle, exact_));
  }
  void begin_points() override { lines(kPointsOpen); }
  void points(std::span<const Point> batch) override {
    for (const Point& point : batch) {
      for (const float value : point) x3d::spaced_number(sink_, value, exact_);
      end_line();
    }
  }
  void end_points() override { lines(kPointsClose); }
  void begin_faces(bool) override { line("        coordIndex ["); }
  void faces(std::span<const Face> batch) override {
    for (const Face& face : batch) {
      // Corners 0, 1 and 2 give the line " 0 1 2 -1"; the spaces alone separate the numbers, as
      // commas are optional here.
      for (const int64_t corner : face) x3d::spaced_index(sink_, corner);
      line(x3d::kFaceEnd);
    }
  }
  void end_faces() override { line("        ]"); }
  void begin_colours() override { lines(kColoursOpen); }
  void colours(std::span<const Rgb> batch) override {
    for (const Rgb& colour : batch) {
      for (const float value : {colour.red, colour.green, colour.blue})
        x3d::spaced_number(sink_, value, exact_);
      end_line();
    }
  }
  void end_colours() override { lines(kColoursClose); }
  void end_model() override { lines(kModelClosing); }
  void end_file() override {}

 private:
  void line(std::string_view text) {
    sink_.text(text);
    end_line();
  }
  // Taking the array by reference lets N come from its type, so a list above can gain or lose
  // lines without a count to update.
  template <std::size_t N>
  void lines(const char* const (&texts)[N]) {
    for (const char* text : texts) line(text);
  }
  void end_line() {
    sink_.text(x3d::kLineEnd);
    // Told only once the line end is in the sink, so whatever it does here falls between whole
    // lines.
    sink_.line_done();
  }
  // `before` and `node` with "DEF name " between them when the name is not
  // empty: an identifier as it is, no quoting, no escapes.
  void named_line(std::string_view before, std::string_view node, std::string_view name) {
    sink_.text(before);
    // A call with a name uses that name up, so call this just once for a node.
    if (const std::string def = names_.def_for(name); !def.empty()) {
      sink_.text("DEF ");
      sink_.text(def);
      sink_.text(" ");
    }
    line(node);
  }
  // "name value" on a line of its own.
  void field(std::string_view name, std::string_view value) {
    sink_.text(name);
    sink_.text(" ");
    line(value);
  }

  // Held by reference: the sink must outlive the writer.
  ByteSink& sink_;
  const bool exact_;
  x3d::DefNames names_;
};

}  // namespace

std::unique_ptr<ModelWriter> make_x3d_classic_writer(ByteSink& sink,
                                                     const WriterSettings& settings) {
  return std::make_unique<X3dClassicWriter>(sink, settings);
}

}  // namespace stl2wrl::pipeline
