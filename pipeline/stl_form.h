#pragma once
// Which reader a file needs.

#include <string>

namespace stl2wrl::pipeline {

enum class StlForm {
  binary,  // the program's input; files whose size does not match their count are refused
  text,
  detect,  // text when looks_like_text_stl says so, else binary
};

// True when the file starts with "solid" and is not a consistent binary
// file (84 + 50 × its count ≠ its size): binary headers may start with
// "solid" too.
bool looks_like_text_stl(const std::string& path);

}  // namespace stl2wrl::pipeline
