#pragma once
// Which reader a file needs.

#include <string>

#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

enum class StlForm {
  binary,  // the program's input: a file must hold the facets its count says
  text,
  detect,  // text when looks_like_text_stl says so, else binary
};

// True when the file starts with "solid" in any letter case, after a
// byte-order mark if any, and is not a consistent binary file
// (84 + 50 × its count ≠ its size): binary headers may start with "solid" too.
bool looks_like_text_stl(OsFile& file);
// The file `path` opens through `files`.
bool looks_like_text_stl(const std::string& path, OsFileSystem& files = system_files());

// True when the text reader reads the whole file without an error.
bool text_stl_reader_takes(const std::string& path, OsFileSystem& files = system_files());

}  // namespace stl2wrl::pipeline
