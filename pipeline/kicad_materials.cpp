/*
 * Holds a fixed table of named materials and finds a row by its name. kicad_materials hands out
 * the whole table and kicad_material one row of it; both point into the table itself, which is
 * constant and lives as long as the program, so callers need not copy or free anything. A lookup
 * walks the rows in order and compares names through same_name, which folds letters with upper.
 * Every number in the table lies from 0 to 1, the range a VRML Material takes, and every emissive
 * colour is black. Only the name tells rows apart: RED-BODY and LED-RED share their diffuse
 * colour.
 */
#include "pipeline/kicad_materials.h"

#include <algorithm>
#include <iterator>

namespace stl2wrl::pipeline {
namespace {

// Taken from the material definitions of KiCad StepUp, the FreeCAD tools
// KiCad's 3D library is made with: kicadStepUptools.py in the repository
// easyw/kicadStepUpMod (commit 73e7f97a, December 2025), in its order.
// Each row: name, diffuse, emissive, specular, ambient intensity,
// shininess, transparency.
constexpr KicadMaterial kMaterials[] = {
    {"PIN-01", {0.824f, 0.820f, 0.781f}, {0.0f, 0.0f, 0.0f}, {0.328f, 0.258f, 0.172f}, 0.271f, 0.70f, 0.0f},
    {"MET-01", {0.298f, 0.298f, 0.298f}, {0.0f, 0.0f, 0.0f}, {0.398f, 0.398f, 0.398f}, 0.249999f, 0.056122f, 0.0f},
    {"PIN-02", {0.859f, 0.738f, 0.496f}, {0.0f, 0.0f, 0.0f}, {0.137f, 0.145f, 0.184f}, 0.379f, 0.40f, 0.0f},
    {"IC-BODY-EPOXY-04", {0.148f, 0.145f, 0.145f}, {0.0f, 0.0f, 0.0f}, {0.180f, 0.168f, 0.160f}, 0.293f, 0.35f, 0.0f},
    {"RES-SMD-01", {0.082f, 0.086f, 0.094f}, {0.000f, 0.000f, 0.000f}, {0.066f, 0.063f, 0.063f}, 0.638f, 0.3f, 0.0f},
    {"IC-BODY-EPOXY-01", {0.250f, 0.262f, 0.281f}, {0.0f, 0.0f, 0.0f}, {0.316f, 0.281f, 0.176f}, 0.117f, 0.25f, 0.0f},
    {"CAP-CERAMIC-05", {0.273f, 0.273f, 0.273f}, {0.0f, 0.0f, 0.0f}, {0.203f, 0.188f, 0.176f}, 0.179f, 0.15f, 0.0f},
    {"CAP-CERAMIC-06", {0.379f, 0.270f, 0.215f}, {0.0f, 0.0f, 0.0f}, {0.223f, 0.223f, 0.223f}, 0.453f, 0.15f, 0.0f},
    {"RES-THT-01", {0.883f, 0.711f, 0.492f}, {0.0f, 0.0f, 0.0f}, {0.043f, 0.121f, 0.281f}, 0.149f, 0.40f, 0.0f},
    {"PLASTIC-BLUE-01", {0.137f, 0.402f, 0.727f}, {0.0f, 0.0f, 0.0f}, {0.359f, 0.379f, 0.270f}, 0.565f, 0.25f, 0.0f},
    {"PLASTIC-GREEN-01", {0.340f, 0.680f, 0.445f}, {0.0f, 0.0f, 0.0f}, {0.176f, 0.105f, 0.195f}, 0.315f, 0.25f, 0.0f},
    {"PLASTIC-ORANGE-01", {0.809f, 0.426f, 0.148f}, {0.0f, 0.0f, 0.0f}, {0.039f, 0.102f, 0.145f}, 0.284f, 0.25f, 0.0f},
    {"RED-BODY", {0.700f, 0.100f, 0.050f}, {0.000f, 0.000f, 0.000f}, {0.300f, 0.400f, 0.150f}, 0.683f, 0.25f, 0.0f},
    {"CAP-CERAMIC-02", {0.578f, 0.336f, 0.352f}, {0.0f, 0.0f, 0.0f}, {0.105f, 0.273f, 0.270f}, 0.683f, 0.25f, 0.0f},
    {"PLASTIC-YELLOW-01", {0.832f, 0.680f, 0.066f}, {0.0f, 0.0f, 0.0f}, {0.160f, 0.203f, 0.320f}, 0.522f, 0.25f, 0.0f},
    {"PLASTIC-WHITE-01", {0.895f, 0.891f, 0.813f}, {0.0f, 0.0f, 0.0f}, {0.047f, 0.055f, 0.109f}, 0.494f, 0.25f, 0.0f},
    {"IC-LABEL-01", {0.691f, 0.664f, 0.598f}, {0.0f, 0.0f, 0.0f}, {0.000f, 0.000f, 0.000f}, 0.082f, 0.01f, 0.0f},
    {"LED-RED", {0.700f, 0.100f, 0.050f}, {0.000f, 0.000f, 0.000f}, {0.300f, 0.400f, 0.150f}, 0.789f, 0.125f, 0.15f},
    {"LED-GREEN", {0.400f, 0.700f, 0.150f}, {0.000f, 0.000f, 0.000f}, {0.600f, 0.300f, 0.100f}, 0.789f, 0.05f, 0.15f},
    {"LED-BLUE", {0.100f, 0.250f, 0.700f}, {0.000f, 0.000f, 0.000f}, {0.500f, 0.600f, 0.300f}, 0.789f, 0.125f, 0.15f},
    {"LED-YELLOW", {0.98f, 0.840f, 0.066f}, {0.0f, 0.0f, 0.0f}, {0.160f, 0.203f, 0.320f}, 0.522f, 0.125f, 0.15f},
    {"LED-WHITE", {0.895f, 0.891f, 0.813f}, {0.0f, 0.0f, 0.0f}, {0.047f, 0.055f, 0.109f}, 0.494f, 0.125f, 0.15f},
    {"LED-GREY", {0.27f, 0.25f, 0.27f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.6f}, 0.494f, 0.35f, 0.15f},
    {"LED-BLACK", {0.1f, 0.05f, 0.1f}, {0.0f, 0.0f, 0.0f}, {0.6f, 0.5f, 0.6f}, 0.494f, 0.5f, 0.15f},
    {"GLASS-19", {0.400769f, 0.441922f, 0.459091f}, {0.000000f, 0.000000f, 0.000000f}, {0.573887f, 0.649271f, 0.810811f}, 0.2018212f, 0.127273f, 0.37f},
    {"GLASS-29", {0.859f, 0.738f, 0.496f}, {0.0f, 0.0f, 0.0f}, {0.137f, 0.145f, 0.184f}, 0.379f, 0.40f, 0.39f},
    {"GLASS-13", {0.000000f, 0.631244f, 0.748016f}, {0.000000f, 0.000000f, 0.000000f}, {0.915152f, 0.915152f, 0.915152f}, 0.250000f, 0.642424f, 0.39f},
    {"GLASS-GREEN", {0.000000f, 0.75f, 0.44f}, {0.000000f, 0.000000f, 0.000000f}, {0.915152f, 0.915152f, 0.915152f}, 0.250000f, 0.642424f, 0.39f},
    {"GLASS-ORANGE", {0.75f, 0.44f, 0.000000f}, {0.000000f, 0.000000f, 0.000000f}, {0.915152f, 0.915152f, 0.915152f}, 0.250000f, 0.642424f, 0.39f},
    {"BOARD-GREEN-02", {0.07f, 0.3f, 0.12f}, {0.0f, 0.0f, 0.0f}, {0.07f, 0.3f, 0.12f}, 1.0f, 0.40f, 0.0f},
    {"BOARD-BLUE-01", {0.07f, 0.12f, 0.3f}, {0.0f, 0.0f, 0.0f}, {0.07f, 0.12f, 0.3f}, 1.0f, 0.40f, 0.0f},
    {"BOARD-BLACK-03", {0.16f, 0.16f, 0.16f}, {0.0f, 0.0f, 0.0f}, {0.16f, 0.16f, 0.16f}, 1.0f, 0.40f, 0.0f},
    {"MET-ALUMINUM", {0.372322f, 0.371574f, 0.373173f}, {0.0f, 0.0f, 0.0f}, {0.556122f, 0.554201f, 0.556122f}, 0.256000f, 0.127551f, 0.0f},
    {"MET-BRONZE", {0.714f, 0.4284f, 0.18144f}, {0.000000f, 0.000000f, 0.000000f}, {0.393548f, 0.271906f, 0.166721f}, 0.022727f, 0.2f, 0.0f},
    {"MET-SILVER", {0.50754f, 0.50754f, 0.50754f}, {0.000000f, 0.000000f, 0.000000f}, {0.508273f, 0.508273f, 0.508273f}, 0.022727f, 0.4f, 0.0f},
    {"MET-COPPER", {0.7038f, 0.27048f, 0.0828f}, {0.000000f, 0.000000f, 0.000000f}, {0.780612f, 0.37f, 0.000000f}, 0.022727f, 0.2f, 0.0f},
};

// Changes only the 26 small ASCII letters, by their distance from 'a': 'p' is 15 past it and
// becomes 'P', 15 past 'A'. Digits, hyphens and bytes outside ASCII come back as they are. Unlike
// std::toupper it depends on no locale and is defined for a negative char.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Both ends of both names go to std::equal, so names of different lengths are unequal and neither
// is read past its end: "PIN-0" does not match "PIN-01", while "pin-01" does. Spaces count as
// characters, as nothing is trimmed.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

std::span<const KicadMaterial> kicad_materials() {
  // The span takes its length from the array, so a row added to the table is in it with no count
  // to change.
  return kMaterials;
}

// The row comes back with the table's own spelling: a search for "led-red" gives the row named
// "LED-RED", so text that must match the library has to come from the row, not from the caller's
// input. An empty name matches no row.
const KicadMaterial* kicad_material(std::string_view name) {
  const auto* found = std::find_if(std::begin(kMaterials), std::end(kMaterials),
                                   [&](const KicadMaterial& row) { return same_name(row.name, name); });
  // std::end is one past the last row and must not be read, so a failed search becomes nullptr,
  // which callers have to test for.
  return found == std::end(kMaterials) ? nullptr : found;
}

}  // namespace stl2wrl::pipeline
