#include "pipeline/x3d_classic_writer.h"

#include <string>

#include "pipeline/x3d_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr const char* kBeforeDiffuse[] = {
    "  children [", "    Shape {", "      appearance Appearance {", "        material Material {"};
constexpr const char* kBeforePoints[] = {"        }", "      }", "      geometry IndexedFaceSet {",
                                         "        solid FALSE"};
constexpr const char* kPointsOpen[] = {"        coord Coordinate {", "          point ["};
constexpr const char* kPointsClose[] = {"          ]", "        }"};
constexpr const char* kColoursOpen[] = {"        colorPerVertex FALSE", "        color Color {",
                                        "          color ["};
constexpr const char* kColoursClose[] = {"          ]", "        }"};
constexpr const char* kModelClosing[] = {"      }", "    }", "  ]", "}"};

// Fields may come in any order: the points first, as the VRML writer has
// them, so that welding hands each vertex over as it numbers it.
class X3dClassicWriter final : public ModelWriter {
 public:
  X3dClassicWriter(ByteSink& sink, const WriterSettings& settings)
      : sink_(sink), exact_(settings.exact) {}

  ListOrder order() const override { return ListOrder::points_first; }

  void begin_file() override {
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
  void begin_model(const ModelStart& model) override {
    // A DEF name is an identifier as it is: no quoting, no escapes.
    if (const std::string def = names_.def_for(model.name); !def.empty()) {
      sink_.text("DEF ");
      sink_.text(def);
      sink_.text(" ");
    }
    line("Transform {");
    const float scale = model.transform.scale;
    field("  scale", x3d::triple_text(scale, scale, scale, exact_));
    lines(kBeforeDiffuse);
    field("          diffuseColor", x3d::colour_text(model.appearance.diffuse, exact_));
    field("          specularColor", x3d::colour_text(x3d::kSpecular, exact_));
    lines(kBeforePoints);
    field("        creaseAngle", x3d::kCreaseAngle);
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
  template <std::size_t N>
  void lines(const char* const (&texts)[N]) {
    for (const char* text : texts) line(text);
  }
  void end_line() {
    sink_.text(x3d::kLineEnd);
    sink_.line_done();
  }
  // "name value" on a line of its own.
  void field(std::string_view name, std::string_view value) {
    sink_.text(name);
    sink_.text(" ");
    line(value);
  }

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
