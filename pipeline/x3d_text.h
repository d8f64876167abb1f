#pragma once
// What the two X3D encodings (XML and classic) share: the header's words,
// the values the VRML writes as fixed lines, the layout of a list's numbers
// and the DEF names a model's name becomes.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "pipeline/byte_sink.h"
#include "pipeline/exact_text.h"
#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline::x3d {

inline constexpr std::string_view kVersion = "3.3";
// The smallest profile that has everything the scene uses.
inline constexpr std::string_view kProfile = "Interchange";
inline constexpr std::string_view kGenerator = "stl2wrl";

// The VRML's own specular colour and crease angle, which it writes as fixed
// lines: an X3D scene shows the mesh as the VRML scene does.
inline constexpr Rgb kSpecular{0.7f, 0.7f, 0.8f};
inline constexpr std::string_view kCreaseAngle = "0.5";

inline constexpr std::string_view kLineEnd = "\n";
// Ends each face's corner numbers in coordIndex.
inline constexpr std::string_view kFaceEnd = " -1";

static_assert(kExactTextCapacity + 1 <= int(ByteSink::kLongestItem) &&
              kSingleTextCapacity + 1 <= int(ByteSink::kLongestItem) &&
              kInt64TextCapacity + 1 <= int(ByteSink::kLongestItem));

// A list's number after one space, so that no two numbers touch: the text
// of a number without a sign starts with its own space, a negative one's
// gets it here. Inline: every coordinate takes it.
inline void spaced_number(ByteSink& sink, float value, bool exact) {
  char* at = sink.room(ByteSink::kLongestItem);
  const int sign = std::signbit(value) ? 1 : 0;
  at[0] = ' ';
  sink.added(std::size_t(format_number(value, exact, at + sign) + sign));
}

// The same for a corner number.
inline void spaced_index(ByteSink& sink, int64_t value) {
  char* at = sink.room(ByteSink::kLongestItem);
  const int sign = value < 0 ? 1 : 0;
  at[0] = ' ';
  sink.added(std::size_t(format_int64(value, at + sign) + sign));
}

// A field's one number, with nothing before it.
std::string number_text(float value, bool exact);
// "a b c": a field's three numbers, with nothing before the first.
std::string triple_text(float a, float b, float c, bool exact);
inline std::string colour_text(const Rgb& colour, bool exact) {
  return triple_text(colour.red, colour.green, colour.blue, exact);
}
inline std::string point_text(const std::array<float, 3>& point, bool exact) {
  return triple_text(point[0], point[1], point[2], exact);
}
// "x y z angle": the axis, then the angle in radians.
inline std::string rotation_text(const Rotation& rotation, bool exact) {
  return point_text(rotation.axis, exact) + " " + number_text(rotation.angle, exact);
}
// The program's crease angle as the VRML's fixed line has it; another as a number.
inline std::string crease_text(float angle, bool exact) {
  return angle == kProgramCreaseAngle ? std::string(kCreaseAngle) : number_text(angle, exact);
}

// Gives each model's name a DEF name that both encodings take as it is: an
// XML ID (a name, once in the file) and a classic identifier that is no
// keyword. ASCII letters, digits, '_' and '-' stay and any other byte
// becomes '_'; a name that would start with a digit or '-', or be a keyword,
// gets a '_' in front, and one already given gets "_2", "_3"... after it.
class DefNames {
 public:
  // Empty for an empty name: a model without one gets no DEF.
  std::string def_for(std::string_view name);

 private:
  std::set<std::string, std::less<>> given_;
};

}  // namespace stl2wrl::pipeline::x3d
