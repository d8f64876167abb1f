#pragma once
// VRML 2.0 in the program's own text: its lines, numbers as its print
// statements write them (or the exact text), lines ending in CR LF. It only
// ever appends, so a pipe or a FIFO takes it as a file does.

#include <memory>

#include "pipeline/byte_sink.h"
#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

std::unique_ptr<ModelWriter> make_vrml_writer(ByteSink& sink, const WriterSettings& settings);

}  // namespace stl2wrl::pipeline
