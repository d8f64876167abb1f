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
// Every Bounds merged into another that holds points has the same map.
class Bounds {
 public:
  Bounds() = default;
  explicit Bounds(const Matrix& map);
  // A facet's three corners. A map that only swaps, flips and scales axes
  // (every up axis, quarter turns) maps a box to a box, so only the
  // corners' own box is kept: a few vector instructions a facet. Another
  // takes nine products and six comparisons a corner.
  void add(const std::array<float, 9>& vertices) {
    any_ = true;
    if (axis_aligned_) {
      for (std::size_t at = 0; at < vertices.size(); ++at) {
        const float v = vertices[at];
        float& low = raw_low_[at % 3];
        float& high = raw_high_[at % 3];
        low = v < low ? v : low;  // a NaN compares false: never a bound
        high = v > high ? v : high;
      }
      return;
    }
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const float* p = vertices.data() + corner * 3;
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::array<double, 3>& row = map_[axis];
        const double v = row[0] * p[0] + row[1] * p[1] + row[2] * p[2];
        low_[axis] = v < low_[axis] ? v : low_[axis];
        high_[axis] = v > high_[axis] ? v : high_[axis];
      }
    }
  }
  void merge(const Bounds& other);
  bool empty() const { return !any_; }
  // The mapped box's lowest and highest x, y, z.
  std::array<double, 3> low() const;
  std::array<double, 3> high() const;

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  static constexpr float kNoFloat = std::numeric_limits<float>::infinity();
  void mapped(std::array<double, 3>& low, std::array<double, 3>& high) const;

  Matrix map_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  bool axis_aligned_ = true;
  std::array<float, 3> raw_low_{kNoFloat, kNoFloat, kNoFloat};
  std::array<float, 3> raw_high_{-kNoFloat, -kNoFloat, -kNoFloat};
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
