#include "hosts/batch_option_values.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "hosts/batch_options.h"
#include "hosts/batch_reports.h"
#include "pipeline/kicad_materials.h"
#include "pipeline/output_formats.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// More processes at once than any machine here has processors, but bounded.
constexpr int kMostJobs = 256;

// An argument quoted in a usage error, cut to a word and shown safely.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  out += terminal_safe(text, kQuotedWordBytes);
  out += '"';
  return out;
}

// A word of a short list: the value of the row it names.
template <typename Value, std::size_t N>
Value word_from(const std::string& option, const std::pair<std::string_view, Value> (&words)[N],
                const std::string& text) {
  std::string names;
  for (const auto& [word, value] : words) {
    if (word == text) return value;
    names.append(names.empty() ? "" : "|").append(word);
  }
  usage_error(option + " needs " + names + ", not " + quoted(text));
}

}  // namespace

float number_from(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    usage_error(option + " needs a number, not " + quoted(text));
  }
  return value;
}

// A scale of zero or below makes no shape, and a minus sign would run into
// the word before it on the scale line.
float scale_from(const std::string& text) {
  const float scale = number_from("--scale", text);
  if (!(scale > 0)) usage_error("--scale needs a number above 0, not " + quoted(text));
  return scale;
}

// Three numbers with commas between them; `shown` is how the usage names them.
std::array<float, 3> triple_from(const std::string& option, const std::string& shown,
                                 const std::string& text) {
  std::array<float, 3> parts{};
  std::size_t from = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t comma = i + 1 < parts.size() ? text.find(',', from) : text.size();
    if (comma == std::string::npos) usage_error(option + " needs " + shown);
    parts[i] = number_from(option, text.substr(from, comma - from));
    from = comma + 1;
  }
  return parts;
}

pipeline::Rgb color_from(const std::string& text) {
  std::array<float, 3> parts = triple_from("--color", "R,G,B", text);
  for (float& part : parts) {
    if (part < 0 || part > 1) usage_error("--color parts go from 0 to 1");
    // A colour has no sign, and an exact "-0" would run into the word before it.
    if (part == 0) part = 0;
  }
  return {parts[0], parts[1], parts[2]};
}

pipeline::LengthUnit unit_from(const std::string& text) {
  using pipeline::LengthUnit;
  static constexpr std::pair<std::string_view, LengthUnit> kUnits[] = {
      {"mm", LengthUnit::mm}, {"cm", LengthUnit::cm},   {"m", LengthUnit::m},
      {"in", LengthUnit::in}, {"mil", LengthUnit::mil},
  };
  return word_from("--units", kUnits, text);
}

pipeline::UpAxis up_from(const std::string& text) {
  using pipeline::UpAxis;
  static constexpr std::pair<std::string_view, UpAxis> kAxes[] = {
      {"+z", UpAxis::pos_z}, {"-z", UpAxis::neg_z}, {"+y", UpAxis::pos_y},
      {"-y", UpAxis::neg_y}, {"+x", UpAxis::pos_x}, {"-x", UpAxis::neg_x},
  };
  return word_from("--up", kAxes, text);
}

// From no smoothing at all to smoothing across every edge.
float crease_from(const std::string& text) {
  const float angle = number_from("--crease", text);
  if (angle < 0 || angle > std::numbers::pi_v<float>)
    usage_error("--crease needs a number of radians from 0 to pi (3.1415927), not " +
                quoted(text));
  return angle;
}

int jobs_from(const std::string& text) {
  char* end = nullptr;
  const long jobs = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || jobs < 1 || jobs > kMostJobs) {
    usage_error("-j needs a number from 1 to " + std::to_string(kMostJobs));
  }
  return static_cast<int>(jobs);
}

// A material of KiCad's library by its name, in any letter case.
const pipeline::KicadMaterial* material_from(const std::string& name) {
  const pipeline::KicadMaterial* material = pipeline::kicad_material(name);
  if (!material)
    usage_error("--material needs a name of KiCad's (stl2wrl-batch --materials lists them), not " +
                quoted(name));
  return material;
}

float transparency_from(const std::string& text) {
  const float transparency = number_from("--transparency", text);
  if (transparency < 0 || transparency > 1)
    usage_error("--transparency needs a number from 0 to 1, not " + quoted(text));
  return transparency;
}

std::string part_name_from(const std::string& name) {
  if (name.empty()) usage_error("--name needs a name");
  return name;
}

// A format by its name; the usage error lists every name.
std::string format_from(const std::string& name) {
  if (pipeline::format_named(name) == nullptr) {
    std::string names;
    for (const pipeline::OutputFormat& format : pipeline::output_formats())
      names.append(names.empty() ? "" : ", ").append(format.name);
    usage_error("--format needs one of " + names + ", not " + quoted(name));
  }
  return name;
}

// The process named after --child-of.
std::uint64_t process_from(const std::string& text) {
  char* end = nullptr;
  const unsigned long long process = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') usage_error(std::string(kChildOfOption) + " needs a process");
  return process;
}

}  // namespace stl2wrl
