#pragma once
// What the conversion tells a writer, which turns it into one format's text
// in a ByteSink. The conversion knows no format: it reads the facets, welds
// and numbers them, and hands over the file, each model, and each model's
// three lists (points, faces, colours) in the order the writer asks for.
//
//   begin_file
//     [viewpoint]   one for the file, before every model
//     begin_model
//       points first:  begin_points points... end_points begin_faces faces... end_faces
//       faces first:   begin_faces faces... end_faces begin_points points... end_points
//       [begin_colours colours... end_colours]   only when a colour list follows
//     end_model
//   end_file
//
// The lists come in batches, so that a virtual call is shared by many items.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace stl2wrl::pipeline {

struct Rgb {
  float red = 0, green = 0, blue = 0;
};

// x, y, z: a vertex of the mesh.
using Point = std::array<float, 3>;
// A face's three corners, by their numbers (from 0) in the point list.
// Past 2^31 facets' worth of unwelded corners the numbers need 64 bits.
using Face = std::array<int64_t, 3>;

// A material with every field written, as KiCad's library writes its own;
// `name` (empty: none) becomes its DEF name.
struct FullMaterial {
  std::string_view name;
  Rgb emissive, specular;
  float ambient_intensity = 0, shininess = 0, transparency = 0;
};

struct Appearance {
  Rgb diffuse;
  // Not set: the writer's own material, the diffuse colour its one field
  // that varies, as the program writes it.
  std::optional<FullMaterial> full;
};

// A turn about an axis (a unit vector) by an angle in radians.
struct Rotation {
  std::array<float, 3> axis{0, 0, 1};
  float angle = 0;
};

// Applied to the points in this order: the scale, the rotation, the
// translation. A writer leaves out a rotation of angle 0 and a translation
// of zeros, which are every reader's defaults.
struct Transform {
  float scale = 1;  // the same factor on all three axes
  Rotation rotation;
  std::array<float, 3> translation{};
};

// The program's crease angle, in radians.
inline constexpr float kProgramCreaseAngle = 0.5f;

// Where a viewer starts: the camera's place, its turn from looking down -z
// with +y up, its field of view, and the point it looks at.
struct Viewpoint {
  std::array<float, 3> position{};
  Rotation orientation;
  float field_of_view = 0;
  std::array<float, 3> center{};
};

// What a model carries of its own: one of today's file, or later each part
// of an assembly.
struct ModelStart {
  std::string_view name;  // the shape's DEF name; empty: none
  Appearance appearance;
  Transform transform;
  // The face set's creaseAngle; the program's is written as the program writes it.
  float crease_angle = kProgramCreaseAngle;
};

enum class ListOrder : uint8_t {
  points_first,
  // The faces before the points: every face's corner numbers are known
  // first (from the facet count, or from the weld pass, after which the
  // vertex table holds the points).
  faces_first,
};

class ModelWriter {
 public:
  virtual ~ModelWriter() = default;

  // Which of the two lists the conversion hands over first.
  virtual ListOrder order() const = 0;

  virtual void begin_file() = 0;
  virtual void viewpoint(const Viewpoint& view) = 0;
  virtual void begin_model(const ModelStart& model) = 0;
  virtual void begin_points() = 0;
  virtual void points(std::span<const Point> batch) = 0;
  virtual void end_points() = 0;
  // `colours_follow`: a colour list, one colour per face, comes after both lists.
  virtual void begin_faces(bool colours_follow) = 0;
  virtual void faces(std::span<const Face> batch) = 0;
  virtual void end_faces() = 0;
  virtual void begin_colours() = 0;
  virtual void colours(std::span<const Rgb> batch) = 0;
  virtual void end_colours() = 0;
  virtual void end_model() = 0;
  virtual void end_file() = 0;
};

// What every writer is made with, whatever its format.
struct WriterSettings {
  // Numbers as the shortest text that reads back as the same single-precision
  // value, where the program's seven digits may not.
  bool exact = false;
};

}  // namespace stl2wrl::pipeline
