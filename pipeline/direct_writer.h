#pragma once
// The direct writer: converts an STL file to VRML without running the
// program. With default options it writes exactly the bytes the program
// writes for a well-formed binary STL file.

#include <optional>
#include <string>

#include "pipeline/stl_form.h"
#include "runtime/values/work_progress.h"

namespace stl2wrl::pipeline {

struct Rgb {
  float red = 0, green = 0, blue = 0;
};

struct WriteOptions {
  std::optional<float> scale;   // the same factor on all three axes
  std::optional<Rgb> diffuse;   // the material's diffuse colour
  StlForm form = StlForm::binary;
  bool weld = false;            // each distinct vertex once, by its exact bits
  bool facet_colors = false;    // the attributes' colours, one per face
  WorkProgress* progress = nullptr;  // told how far the conversion has come
};

// Success, or what went wrong. On failure no output file is left behind.
struct WriteResult {
  bool ok = true;
  std::string error;
};

WriteResult write_vrml(const std::string& input_path, const std::string& output_path,
                       const WriteOptions& options = {});

}  // namespace stl2wrl::pipeline
