/*
 * Turns the callbacks of a ModelWriter into the elements of an X3D file, sending each piece of
 * text to the sink as it is made. Calls must follow the document's nesting: begin_file, then each
 * model's begin_model, faces, points, colours and end_model, and last end_file. Some calls leave a
 * tag or an attribute's quote open for a later one to close. Between calls the writer carries just
 * the crease angle, from begin_model to begin_faces, and the DEF names.
 */
#include "pipeline/x3d_xml_writer.h"

#include <array>
#include <optional>
#include <string>

#include "pipeline/x3d_text.h"

namespace stl2wrl::pipeline {
namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The document type of X3D 3.3 and its schema, by the names readers know them by.
constexpr const char* kDoctype =
    "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.3//EN\" "
    "\"http://www.web3d.org/specifications/x3d-3.3.dtd\">";
constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kSchema = "http://www.web3d.org/specifications/x3d-3.3.xsd";
// The closing tags of what begin_model and begin_faces leave open, innermost first.
constexpr const char* kModelClosing[] = {"        </IndexedFaceSet>", "      </Shape>",
                                         "    </Transform>"};

// Each list is one attribute's value, an item on each line; a value may
// hold line ends, which a reader takes as spaces.
class X3dXmlWriter final : public ModelWriter {
 public:
  X3dXmlWriter(ByteSink& sink, const WriterSettings& settings)
      : sink_(sink), exact_(settings.exact) {}

  ListOrder order() const override { return ListOrder::faces_first; }

  void begin_file() override {
    line(kDeclaration);
    line(kDoctype);
    sink_.text("<X3D");
    attribute("profile", x3d::kProfile);
    attribute("version", x3d::kVersion);
    // This declares the prefix that the next attribute uses, so the two names must change
    // together.
    attribute("xmlns:xsd", kSchemaInstance);
    attribute("xsd:noNamespaceSchemaLocation", kSchema);
    line(">");
    line("  <head>");
    sink_.text("    <meta");
    attribute("name", "generator");
    attribute("content", x3d::kGenerator);
    line("/>");
    line("  </head>");
    line("  <Scene>");
  }
  void viewpoint(const Viewpoint& view) override {
    sink_.text("    <Viewpoint");
    attribute("position", x3d::point_text(view.position, exact_));
    attribute("orientation", x3d::rotation_text(view.orientation, exact_));
    attribute("fieldOfView", x3d::number_text(view.field_of_view, exact_));
    attribute("centerOfRotation", x3d::point_text(view.center, exact_));
    line("/>");
  }
  void begin_model(const ModelStart& model) override {
    sink_.text("    <Transform");
    const Transform& transform = model.transform;
    const float scale = transform.scale;
    attribute("scale", x3d::triple_text(scale, scale, scale, exact_));
    // A zero angle turns nothing whatever its axis, so the attribute is left out and X3D's default
    // of no rotation holds.
    if (transform.rotation.angle != 0)
      attribute("rotation", x3d::rotation_text(transform.rotation, exact_));
    // The empty braces give 0 0 0, and -0 compares equal to 0, so such a translation is left out
    // too.
    if (transform.translation != std::array<float, 3>{})
      attribute("translation", x3d::point_text(transform.translation, exact_));
    line(">");
    crease_angle_ = model.crease_angle;
    sink_.text("      <Shape");
    def_attribute(model.name);
    line(">");
    line("        <Appearance>");
    sink_.text("          <Material");
    const std::optional<FullMaterial>& full = model.appearance.full;
    if (full) def_attribute(full->name);
    attribute("diffuseColor", x3d::colour_text(model.appearance.diffuse, exact_));
    // Without a full material the attributes not written keep X3D's defaults, such as transparency
    // 0.
    if (!full) {
      attribute("specularColor", x3d::colour_text(x3d::kSpecular, exact_));
    } else {
      attribute("emissiveColor", x3d::colour_text(full->emissive, exact_));
      attribute("specularColor", x3d::colour_text(full->specular, exact_));
      attribute("ambientIntensity", x3d::number_text(full->ambient_intensity, exact_));
      attribute("shininess", x3d::number_text(full->shininess, exact_));
      attribute("transparency", x3d::number_text(full->transparency, exact_));
    }
    line("/>");
    line("        </Appearance>");
  }
  // Faces first: the face set's start tag holds the indices and says
  // whether its colours are per face.
  void begin_faces(bool colours_follow) override {
    // solid='false' keeps both sides of a face visible. With no colour index written,
    // colorPerVertex='false' makes X3D give the first colour to the first face and so on, so
    // colours must come in the order of the faces.
    sink_.text("        <IndexedFaceSet solid='false'");
    attribute("creaseAngle", x3d::crease_text(crease_angle_, exact_));
    if (colours_follow) sink_.text(" colorPerVertex='false'");
    // The quote stays open: faces fills the value and end_faces closes it together with the tag.
    line(" coordIndex='");
  }
  void faces(std::span<const Face> batch) override {
    for (const Face& face : batch) {
      for (const int64_t corner : face) x3d::spaced_index(sink_, corner);
      line(x3d::kFaceEnd);
    }
  }
  void end_faces() override { line("'>"); }
  void begin_points() override { line("          <Coordinate point='"); }
  void points(std::span<const Point> batch) override {
    for (const Point& point : batch) {
      for (const float value : point) x3d::spaced_number(sink_, value, exact_);
      end_line();
    }
  }
  void end_points() override { line("'/>"); }
  void begin_colours() override { line("          <Color color='"); }
  void colours(std::span<const Rgb> batch) override {
    for (const Rgb& colour : batch) {
      for (const float value : {colour.red, colour.green, colour.blue})
        x3d::spaced_number(sink_, value, exact_);
      end_line();
    }
  }
  void end_colours() override { line("'/>"); }
  void end_model() override {
    // The loop variable hides the method of the same name, hence this->line.
    for (const char* line : kModelClosing) this->line(line);
  }
  void end_file() override {
    line("  </Scene>");
    line("</X3D>");
  }

 private:
  void line(std::string_view text) {
    sink_.text(text);
    end_line();
  }
  // Every line end goes through here, so the sink is told of each finished line.
  void end_line() {
    sink_.text(x3d::kLineEnd);
    sink_.line_done();
  }
  // A DEF name has only bytes that need no escaping in an attribute.
  void def_attribute(std::string_view name) {
    // The string must stay alive while attribute reads it through a view, which declaring it in
    // the if statement ensures. An empty name writes no DEF.
    if (const std::string def = names_.def_for(name); !def.empty()) attribute("DEF", def);
  }
  // ` name='value'`: the values written here need no escaping.
  void attribute(std::string_view name, std::string_view value) {
    sink_.text(" ");
    sink_.text(name);
    sink_.text("='");
    sink_.text(value);
    sink_.text("'");
  }

  ByteSink& sink_;
  const bool exact_;
  float crease_angle_ = kProgramCreaseAngle;
  x3d::DefNames names_;
};

}  // namespace

// The writer keeps a reference to the sink, which must outlive it, but copies what it needs from
// the settings.
std::unique_ptr<ModelWriter> make_x3d_writer(ByteSink& sink, const WriterSettings& settings) {
  return std::make_unique<X3dXmlWriter>(sink, settings);
}

}  // namespace stl2wrl::pipeline
