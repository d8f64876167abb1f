#pragma once
// The name the hosts, the fuzzers and the tests know the direct conversion
// by, from when it wrote VRML alone: the output's format now follows its
// ending (output_formats.h).

#include <string>

#include "pipeline/conversion.h"

namespace stl2wrl::pipeline {

inline WriteResult write_vrml(const std::string& input_path, const std::string& output_path,
                              const WriteOptions& options = {}) {
  return convert_stl(input_path, output_path, options);
}
inline WriteResult write_vrml(OsFileSystem& files, const std::string& input_path,
                              const std::string& output_path, const WriteOptions& options = {}) {
  return convert_stl(files, input_path, output_path, options);
}

}  // namespace stl2wrl::pipeline
