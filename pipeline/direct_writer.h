#pragma once
// The direct writer: converts an STL file to VRML without running the
// program. With default options it writes exactly the bytes the program
// writes for a well-formed binary STL file.

#include <optional>
#include <string>

namespace stl2wrl::pipeline {

struct WriteOptions {};

// Success, or what went wrong. On failure no output file is left behind.
struct WriteResult {
  bool ok = true;
  std::string error;
};

WriteResult write_vrml(const std::string& input_path, const std::string& output_path,
                       const WriteOptions& options = {});

}  // namespace stl2wrl::pipeline
