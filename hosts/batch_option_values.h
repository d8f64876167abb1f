#pragma once
// The checks of the options' arguments. Each gives the value its option
// sets, or raises the usage error that names the option and what it needs.

#include <array>
#include <cstdint>
#include <string>

#include "pipeline/direct_writer.h"

namespace stl2wrl {

namespace pipeline {
struct KicadMaterial;
}

// Ends the process with `why` and the usage text (or, while a scene's key is
// set, with the key's place). Defined with the option table, whose usage
// text it prints.
[[noreturn]] void usage_error(const std::string& why);

float number_from(const std::string& option, const std::string& text);
float scale_from(const std::string& text);
// Three numbers with commas between them; `shown` is how the usage names them.
std::array<float, 3> triple_from(const std::string& option, const std::string& shown,
                                 const std::string& text);
pipeline::Rgb color_from(const std::string& text);
pipeline::LengthUnit unit_from(const std::string& text);
pipeline::UpAxis up_from(const std::string& text);
float crease_from(const std::string& text);
int jobs_from(const std::string& text);
const pipeline::KicadMaterial* material_from(const std::string& name);
float transparency_from(const std::string& text);
std::string part_name_from(const std::string& name);
std::string format_from(const std::string& name);
std::uint64_t process_from(const std::string& text);

}  // namespace stl2wrl
