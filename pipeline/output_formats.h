#pragma once
// The output formats, one row each: the name a host may choose one by, the
// output name's ending that picks it, its writer and what its bytes pass
// through on their way to the file. A new format is a writer's file and a
// row in output_formats.cpp.

#include <memory>
#include <span>
#include <string_view>

#include "pipeline/byte_sink.h"
#include "pipeline/model_writer.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

struct OutputFormat {
  std::string_view name;    // "wrl": what a host's choice by name says
  std::string_view ending;  // ".wrl": the output name's ending, in any letter case
  std::unique_ptr<ModelWriter> (*make_writer)(ByteSink& sink, const WriterSettings& settings);
  std::unique_ptr<SinkDrain> (*make_drain)(OsFile& file);
  // The program's own format: with no output option the program writes it.
  bool program_writes = false;
  std::string_view title = {};  // what a usage text calls it: "VRML 2.0, gzipped"
};

// The format an output gets: the one named `chosen` when that is not
// empty, else the one its name's ending picks, VRML 2.0 for any other
// ending. nullptr when `chosen` names no format.
const OutputFormat* output_format(std::string_view output_path, std::string_view chosen = {});

// The format of that name ("wrl", "wrz", ...), or nullptr.
const OutputFormat* format_named(std::string_view name);

// Every format, the default first.
std::span<const OutputFormat> output_formats();

}  // namespace stl2wrl::pipeline
