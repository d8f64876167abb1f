#pragma once
// The named materials of KiCad's 3D library: a part given one is written
// with all six of its fields under its name, which tools that place KiCad
// models look materials up by.

#include <span>
#include <string_view>

#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

struct KicadMaterial {
  std::string_view name;  // "PIN-01", as the library writes it
  Rgb diffuse, emissive, specular;
  float ambient_intensity, shininess, transparency;
};

// Every material, in the library's order.
std::span<const KicadMaterial> kicad_materials();

// The material of that name in any letter case, or nullptr.
const KicadMaterial* kicad_material(std::string_view name);

}  // namespace stl2wrl::pipeline
