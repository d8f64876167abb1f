#pragma once
// Where the whole model stands in the output: the STL's unit and up axis,
// a turn, its bounding box centred or grounded, a shift; all of it written
// as the Transform's fields, so the points stay the STL's own. The bounds
// that centring, grounding and the viewpoint need are those of the points
// after the scale and the turn, gathered as a reader reads.

#include <array>
#include <cstdint>
#include <limits>

#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

enum class LengthUnit : uint8_t { mm, cm, m, in, mil };
enum class UpAxis : uint8_t { pos_z, neg_z, pos_y, neg_y, pos_x, neg_x };

struct Placement {
  LengthUnit unit = LengthUnit::mm;
  // The output in KiCad's unit of 0.1 inch, not in millimetres.
  bool kicad = false;
  UpAxis up = UpAxis::pos_z;
  std::array<float, 3> rotate_degrees{};  // about x, then y, then z
  bool center = false;                    // the box's centre to x = y = 0
  bool ground = false;                    // its lowest z to 0
  std::array<float, 3> translate{};       // in output units, last
  bool viewpoint = false;                 // a Viewpoint that frames the model
  bool needs_bounds() const { return center || ground || viewpoint; }
};

// A 3 × 3 matrix, rows first.
using Matrix = std::array<std::array<double, 3>, 3>;

// The box of points taken through a linear map: the scale and the turn.
class Bounds {
 public:
  Bounds() = default;
  explicit Bounds(const Matrix& map) : map_(map) {}
  // A facet's three corners. Cheap: nine products and six comparisons a corner.
  void add(const std::array<float, 9>& vertices) {
    for (int corner = 0; corner < 3; ++corner) {
      const float* p = vertices.data() + corner * 3;
      for (int axis = 0; axis < 3; ++axis) {
        const std::array<double, 3>& row = map_[std::size_t(axis)];
        const double v = row[0] * p[0] + row[1] * p[1] + row[2] * p[2];
        low_[std::size_t(axis)] = v < low_[std::size_t(axis)] ? v : low_[std::size_t(axis)];
        high_[std::size_t(axis)] = v > high_[std::size_t(axis)] ? v : high_[std::size_t(axis)];
      }
    }
    any_ = true;
  }
  void merge(const Bounds& other);
  bool empty() const { return !any_; }
  const std::array<double, 3>& low() const { return low_; }
  const std::array<double, 3>& high() const { return high_; }

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  Matrix map_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // A NaN compares false, so it never becomes a bound.
  std::array<double, 3> low_{kNone, kNone, kNone}, high_{-kNone, -kNone, -kNone};
  bool any_ = false;
};

// The scale of the output: the unit's and --scale's (`scale`, 1 if none).
float placed_scale(const Placement& placement, float scale);
// The scale and the turn as one map, for Bounds.
Matrix placement_map(const Placement& placement, float scale);
// The Transform: `scale` and the turn, and the shift that centring and
// grounding take from `bounds` (those of every part), then --translate.
Transform placed_transform(const Placement& placement, float scale, const Bounds& bounds);
// A view from the front, right and above that fits the box of `bounds`
// moved by `transform`'s translation in the field of view.
Viewpoint framing_viewpoint(const Bounds& bounds, const Transform& transform);

}  // namespace stl2wrl::pipeline
