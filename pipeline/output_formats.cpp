/*
 * Maps an output's name, or a format chosen by name, to a row of a fixed table that pairs a writer
 * with a drain. The gzipped formats reuse the plain ones' writers and differ in the drain. The
 * pointers and the span refer to the static table itself, so they stay valid while the program
 * runs and are not the caller's to free.
 */
#include "pipeline/output_formats.h"

#include <algorithm>

#include "pipeline/gzip_drain.h"
#include "pipeline/vrml_writer.h"
#include "pipeline/x3d_classic_writer.h"
#include "pipeline/x3d_xml_writer.h"

namespace stl2wrl::pipeline {
namespace {

std::unique_ptr<SinkDrain> plain_file(OsFile& file) {
  return std::make_unique<FileDrain>(file);
}

// The first row is what an ending no row names gets.
const OutputFormat kFormats[] = {
    {"wrl", ".wrl", make_vrml_writer, plain_file, true, "VRML 2.0, as the program writes it"},
    {"wrz", ".wrz", make_vrml_writer, make_gzip_drain, false, "VRML 2.0, gzipped"},
    {"x3d", ".x3d", make_x3d_writer, plain_file, false, "X3D 3.3, XML"},
    {"x3dv", ".x3dv", make_x3d_classic_writer, plain_file, false, "X3D 3.3, classic VRML encoding"},
    {"x3dz", ".x3dz", make_x3d_writer, make_gzip_drain, false, "X3D 3.3, XML, gzipped"},
    {"x3dvz", ".x3dvz", make_x3d_classic_writer, make_gzip_drain, false,
     "X3D 3.3, classic VRML encoding, gzipped"},
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Names ignore letter case where the file layer finds them as on Windows.
bool ends_with_in_any_case(std::string_view name, std::string_view ending) {
  // Without this the subtraction below would wrap round and substr would throw; it also gives
  // std::equal two ranges of one length.
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

const OutputFormat* format_named(std::string_view name) {
  for (const OutputFormat& format : kFormats)
    if (format.name == name) return &format;
  return nullptr;
}

std::span<const OutputFormat> output_formats() {
  return kFormats;
}

const OutputFormat* output_format(std::string_view output_path, std::string_view chosen) {
  // A chosen name must match in letter case too: "WRL" gives nullptr, and the ending is not tried.
  if (!chosen.empty()) return format_named(chosen);
  for (const OutputFormat& format : kFormats)
    if (ends_with_in_any_case(output_path, format.ending)) return &format;
  return &kFormats[0];
}

}  // namespace stl2wrl::pipeline
