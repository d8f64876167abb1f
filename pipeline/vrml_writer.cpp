#include "pipeline/vrml_writer.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "formats/vrml_lines.h"
#include "pipeline/exact_text.h"
#include "pipeline/x3d_text.h"

namespace stl2wrl::pipeline {
namespace {

static_assert(stl2wrl::kSingleTextCapacity + 1 <= ByteSink::kLongestItem &&
              stl2wrl::kInt16TextCapacity + 1 <= ByteSink::kLongestItem &&
              stl2wrl::kInt64TextCapacity + 1 <= ByteSink::kLongestItem &&
              kExactTextCapacity + 1 <= ByteSink::kLongestItem);

// The program's runs of lines join the lists' edges: the model's opening
// runs to the point list's, the point list's close to the index list's
// opening.
class VrmlWriter final : public ModelWriter {
 public:
  VrmlWriter(ByteSink& sink, const WriterSettings& settings)
      : sink_(sink), exact_(settings.exact) {}

  ListOrder order() const override { return ListOrder::points_first; }

  void begin_file() override {
    for (const char* line : {vrml::kHeaderLine, vrml::kContactLine, vrml::kBlankLine})
      this->line(line);
  }
  // A top-level node before the models, laid out as the Transform's fields.
  void viewpoint(const Viewpoint& view) override {
    line("Viewpoint {");
    signed_line("position", view.position);
    rotation_line("orientation", view.orientation);
    single_line("fieldOfView", view.field_of_view);
    line("}");
  }
  void begin_model(const ModelStart& model) override {
    line(vrml::kTransformOpen);
    const Transform& transform = model.transform;
    const float scale = transform.scale;
    triple_line(vrml::kScaleName, scale, scale, scale);
    if (transform.rotation.angle != 0) rotation_line("rotation", transform.rotation);
    if (transform.translation != std::array<float, 3>{})
      signed_line("translation", transform.translation);
    crease_angle_ = model.crease_angle;
    line(vrml::kChildrenOpen);
    named_line(vrml::kShapeOpen, model.name);
    for (const char* line : {vrml::kAppearanceField, vrml::kAppearanceOpen, vrml::kMaterialField})
      this->line(line);
    const Rgb diffuse = model.appearance.diffuse;
    if (!model.appearance.full) {
      line(vrml::kMaterialOpen);
      triple_line(vrml::kDiffuseName, diffuse.red, diffuse.green, diffuse.blue);
      for (const char* line : vrml::kAfterDiffuse) this->line(line);
      return;
    }
    // Every field, after the same indent as the program's diffuse line.
    const FullMaterial& full = *model.appearance.full;
    named_line(vrml::kMaterialOpen, full.name);
    triple_line(vrml::kDiffuseName, diffuse.red, diffuse.green, diffuse.blue);
    triple_line("emissiveColor", full.emissive.red, full.emissive.green, full.emissive.blue);
    triple_line("specularColor", full.specular.red, full.specular.green, full.specular.blue);
    single_line("ambientIntensity", full.ambient_intensity);
    single_line("shininess", full.shininess);
    single_line("transparency", full.transparency);
    // The program's specular line is the first after the diffuse one.
    for (const char* line : std::span(vrml::kAfterDiffuse).subspan(1)) this->line(line);
  }
  void begin_points() override {}
  void points(std::span<const Point> batch) override {
    for (const Point& point : batch) {
      for (float value : point) single(value);
      line(",");
    }
  }
  void end_points() override {
    for (const char* line : vrml::kAfterPoints) {
      if (std::string_view(line) == vrml::kCreaseLine && crease_angle_ != kProgramCreaseAngle) {
        sink_.text(vrml::kCreaseName);
        number(crease_angle_);
        end_line();
        continue;
      }
      this->line(line);
    }
  }
  void begin_faces(bool) override { entries_ = 0; }
  // Below ten million the program's single-precision text of a vertex
  // number is exactly this integer text; above it, only this one is exact.
  void faces(std::span<const Face> batch) override {
    for (const Face& face : batch) {
      for (int64_t vertex : face) {
        whole(vertex);
        end_entry();
      }
      int16(int16_t(vrml::kFacetEnd));
      end_entry();
    }
  }
  void end_faces() override { line(vrml::kCoordIndexClose); }
  void begin_colours() override {
    for (const char* line : vrml::kColourLines) this->line(line);
  }
  void colours(std::span<const Rgb> batch) override {
    for (const Rgb& colour : batch) {
      for (float value : {colour.red, colour.green, colour.blue}) single(value);
      line(",");
    }
  }
  void end_colours() override {
    for (const char* line : vrml::kColourClose) this->line(line);
  }
  void end_model() override {
    for (const char* line : vrml::kClosing) this->line(line);
  }
  void end_file() override {}

 private:
  void line(std::string_view text) {
    sink_.text(text);
    end_line();
  }
  void end_line() {
    sink_.text(vrml::kLineEnd);
    sink_.line_done();
  }
  // The number's text alone: a non-negative number starts with a space.
  void number(float value) {
    char* at = sink_.room(ByteSink::kLongestItem);
    sink_.added(std::size_t(format_number(value, exact_, at)));
  }
  // A number and the space a printed number is followed by.
  void single(float value) {
    char* at = sink_.room(ByteSink::kLongestItem);
    const int length = format_number(value, exact_, at);
    at[length] = ' ';
    sink_.added(std::size_t(length) + 1);
  }
  void int16(int16_t value) {
    char* at = sink_.room(ByteSink::kLongestItem);
    const int length = format_int16(value, at);
    at[length] = ' ';
    sink_.added(std::size_t(length) + 1);
  }
  // A whole number as the program prints an integer, at any size, and its space.
  void whole(int64_t value) {
    char* at = sink_.room(ByteSink::kLongestItem);
    const int length = format_int64(value, at);
    at[length] = ' ';
    sink_.added(std::size_t(length) + 1);
  }
  // "            name" and the three numbers' texts, as the program lays
  // out its scale and colour lines.
  void triple_line(const char* name, float a, float b, float c) {
    sink_.text(vrml::kFieldIndent);
    sink_.text(name);
    for (float value : {a, b, c}) number(value);
    line(" ");
  }
  // A number that may be negative: a minus sign gets the space before it
  // that a number without one starts with.
  void signed_number(float value) {
    if (std::signbit(value)) sink_.text(" ");
    number(value);
  }
  void signed_line(const char* name, const std::array<float, 3>& values) {
    sink_.text(vrml::kFieldIndent);
    sink_.text(name);
    for (float value : values) signed_number(value);
    line(" ");
  }
  void rotation_line(const char* name, const Rotation& rotation) {
    sink_.text(vrml::kFieldIndent);
    sink_.text(name);
    for (float value : rotation.axis) signed_number(value);
    signed_number(rotation.angle);
    line(" ");
  }
  void single_line(const char* name, float value) {
    sink_.text(vrml::kFieldIndent);
    sink_.text(name);
    number(value);
    line(" ");
  }
  // `opening` ("      Shape {") as it is, or with "DEF name " before its
  // node's name: a name each once in the file, that no reader misreads.
  void named_line(std::string_view opening, std::string_view name) {
    const std::string def = names_.def_for(name);
    if (def.empty()) return line(opening);
    const std::size_t indent = opening.find_first_not_of(' ');
    sink_.text(opening.substr(0, indent));
    sink_.text("DEF ");
    sink_.text(def);
    sink_.text(" ");
    line(opening.substr(indent));
  }
  // The index entries: a line break after every eighth.
  void end_entry() {
    sink_.text(",");
    if (++entries_ < vrml::kEntriesPerLine) return;
    sink_.text(" ");
    end_line();
    sink_.text(" ");
    entries_ = 0;
  }

  ByteSink& sink_;
  const bool exact_;
  int entries_ = 0;  // in the index list's current line
  float crease_angle_ = kProgramCreaseAngle;
  x3d::DefNames names_;
};

}  // namespace

std::unique_ptr<ModelWriter> make_vrml_writer(ByteSink& sink, const WriterSettings& settings) {
  return std::make_unique<VrmlWriter>(sink, settings);
}

}  // namespace stl2wrl::pipeline
