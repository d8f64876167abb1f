#include "pipeline/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace stl2wrl::pipeline {
namespace {

using Vector = std::array<double, 3>;

// KiCad reads VRML at one unit to 0.1 inch: 1 / 2.54 of a millimetre. The
// program has always written millimetres to KiCad as this float, whose
// bytes stay; other units take their exact ratio.
constexpr float kMillimetresToKicad = 0.3937008f;
constexpr double kMillimetresPerKicadUnit = 2.54;
// A view from the front (-y), the right and above, looking at the centre.
constexpr Vector kViewFrom{1, -1, 1};
// Every viewer's default field of view, 45 degrees: the box fits in it.
constexpr double kFieldOfView = std::numbers::pi / 4;
// A model without extent (no facets, or one point) is framed as if it
// were this far across, so the camera does not sit inside it.
constexpr double kLeastRadius = 1;

double millimetres_per(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::mm:
      return 1;
    case LengthUnit::cm:
      return 10;
    case LengthUnit::m:
      return 1000;
    case LengthUnit::in:
      return 25.4;
    case LengthUnit::mil:
      return 0.0254;
  }
  return 1;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (std::size_t row = 0; row < 3; ++row)
    for (std::size_t column = 0; column < 3; ++column)
      for (std::size_t k = 0; k < 3; ++k) out[row][column] += a[row][k] * b[k][column];
  return out;
}

// A quarter turn is exact: cos and sin of 90 degrees by their values, not
// by a rounded pi, so an up axis or a --rotate 90 keeps the points' zeros.
void cos_sin(double degrees, double& c, double& s) {
  const double turns = degrees / 90;
  if (turns == std::round(turns)) {
    const int quarter = int(std::fmod(std::fmod(turns, 4) + 4, 4));
    constexpr double kCos[] = {1, 0, -1, 0};
    constexpr double kSin[] = {0, 1, 0, -1};
    c = kCos[quarter];
    s = kSin[quarter];
    return;
  }
  const double radians = degrees * std::numbers::pi / 180;
  c = std::cos(radians);
  s = std::sin(radians);
}

Matrix about_x(double degrees) {
  double c, s;
  cos_sin(degrees, c, s);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Matrix about_y(double degrees) {
  double c, s;
  cos_sin(degrees, c, s);
  return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Matrix about_z(double degrees) {
  double c, s;
  cos_sin(degrees, c, s);
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// The turn that takes the STL's up axis to +z.
Matrix up_turn(UpAxis up) {
  switch (up) {
    case UpAxis::pos_z:
      return about_x(0);
    case UpAxis::neg_z:
      return about_x(180);
    case UpAxis::pos_y:
      return about_x(90);
    case UpAxis::neg_y:
      return about_x(-90);
    case UpAxis::pos_x:
      return about_y(-90);
    case UpAxis::neg_x:
      return about_y(90);
  }
  return about_x(0);
}

// The up axis's turn, then x, y and z of --rotate.
Matrix turn_of(const Placement& placement) {
  const auto& [x, y, z] = placement.rotate_degrees;
  return product(about_z(z), product(about_y(y), product(about_x(x), up_turn(placement.up))));
}

// A rotation matrix as an axis and an angle, through its quaternion; the
// largest of its four parts is found first, so none is taken from a
// difference of nearly equal numbers.
Rotation axis_angle(const Matrix& m) {
  const double trace = m[0][0] + m[1][1] + m[2][2];
  double w, x, y, z;
  if (trace >= m[0][0] && trace >= m[1][1] && trace >= m[2][2]) {
    const double r = std::sqrt(1 + trace) * 2;
    w = r / 4;
    x = (m[2][1] - m[1][2]) / r;
    y = (m[0][2] - m[2][0]) / r;
    z = (m[1][0] - m[0][1]) / r;
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    const double r = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
    w = (m[2][1] - m[1][2]) / r;
    x = r / 4;
    y = (m[0][1] + m[1][0]) / r;
    z = (m[0][2] + m[2][0]) / r;
  } else if (m[1][1] >= m[2][2]) {
    const double r = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
    w = (m[0][2] - m[2][0]) / r;
    x = (m[0][1] + m[1][0]) / r;
    y = r / 4;
    z = (m[1][2] + m[2][1]) / r;
  } else {
    const double r = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
    w = (m[1][0] - m[0][1]) / r;
    x = (m[0][2] + m[2][0]) / r;
    y = (m[1][2] + m[2][1]) / r;
    z = r / 4;
  }
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length == 0) return {};
  return {{float(x / length), float(y / length), float(z / length)},
          float(2 * std::atan2(length, w))};
}

Vector cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vector unit(const Vector& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

Bounds::Bounds(const Matrix& map) : map_(map) {
  for (const auto& row : map) {
    const auto zeros = std::count(row.begin(), row.end(), 0.0);
    axis_aligned_ = axis_aligned_ && zeros == 2;
  }
}

void Bounds::merge(const Bounds& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;  // an empty one, made without the map, takes the other's
    return;
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    raw_low_[axis] = std::min(raw_low_[axis], other.raw_low_[axis]);
    raw_high_[axis] = std::max(raw_high_[axis], other.raw_high_[axis]);
    low_[axis] = std::min(low_[axis], other.low_[axis]);
    high_[axis] = std::max(high_[axis], other.high_[axis]);
  }
  any_ = true;
}

// Rounding keeps order, so the box of m * p is m times the box of p.
void Bounds::mapped(std::array<double, 3>& low, std::array<double, 3>& high) const {
  low = low_;
  high = high_;
  if (!axis_aligned_) return;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::array<double, 3>& row = map_[axis];
    const std::size_t from = std::size_t(std::find_if(row.begin(), row.end(),
                                                      [](double m) { return m != 0; }) -
                                         row.begin());
    const double a = row[from] * raw_low_[from], b = row[from] * raw_high_[from];
    low[axis] = std::min(a, b);
    high[axis] = std::max(a, b);
  }
}

std::array<double, 3> Bounds::low() const {
  std::array<double, 3> low, high;
  mapped(low, high);
  return low;
}

std::array<double, 3> Bounds::high() const {
  std::array<double, 3> low, high;
  mapped(low, high);
  return high;
}

float placed_scale(const Placement& placement, float scale) {
  if (!placement.kicad) return float(millimetres_per(placement.unit) * scale);
  if (placement.unit == LengthUnit::mm) return float(double(kMillimetresToKicad) * scale);
  return float(millimetres_per(placement.unit) / kMillimetresPerKicadUnit * scale);
}

Matrix placement_map(const Placement& placement, float scale) {
  Matrix map = turn_of(placement);
  const double factor = placed_scale(placement, scale);
  for (auto& row : map)
    for (double& entry : row) entry *= factor;
  return map;
}

Transform placed_transform(const Placement& placement, float scale, const Bounds& bounds) {
  Transform transform{.scale = placed_scale(placement, scale),
                      .rotation = axis_angle(turn_of(placement)),
                      .translation = {}};
  Vector shift{};
  if (!bounds.empty()) {
    const Vector low = bounds.low();
    const Vector high = bounds.high();
    if (placement.center) {
      shift[0] = -(low[0] + high[0]) / 2;
      shift[1] = -(low[1] + high[1]) / 2;
    }
    if (placement.ground) shift[2] = -low[2];
  }
  for (std::size_t axis = 0; axis < 3; ++axis)
    transform.translation[axis] = float(shift[axis] + placement.translate[axis]);
  return transform;
}

Viewpoint framing_viewpoint(const Bounds& bounds, const Transform& transform) {
  Vector centre{}, half{};
  const Vector low = bounds.low();
  const Vector high = bounds.high();
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const double shift = transform.translation[axis];
    if (!bounds.empty()) {
      centre[axis] = (low[axis] + high[axis]) / 2 + shift;
      half[axis] = (high[axis] - low[axis]) / 2;
    } else {
      centre[axis] = shift;
    }
  }
  double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  if (!(radius > 0)) radius = kLeastRadius;
  // The sphere round the box fits inside the cone of the field of view.
  const double distance = radius / std::sin(kFieldOfView / 2);
  const Vector from = unit(kViewFrom);
  // The camera looks down its -z with its +y up: its axes in the world's.
  const Vector forward{-from[0], -from[1], -from[2]};
  const Vector right = unit(cross(forward, Vector{0, 0, 1}));
  const Vector up = cross(right, forward);
  const Matrix camera{{{right[0], up[0], from[0]}, {right[1], up[1], from[1]},
                       {right[2], up[2], from[2]}}};
  Viewpoint view;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    view.position[axis] = float(centre[axis] + distance * from[axis]);
    view.center[axis] = float(centre[axis]);
  }
  view.orientation = axis_angle(camera);
  view.field_of_view = float(kFieldOfView);
  return view;
}

}  // namespace stl2wrl::pipeline
