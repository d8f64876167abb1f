#pragma once
// X3D 3.3 in its XML encoding, profile Interchange: the VRML writer's scene
// (the same points, faces, colours, scale and material) as one Transform
// with a Shape and an IndexedFaceSet. The face set's indices are an
// attribute of its start tag and its Coordinate a child after it, so the
// writer asks for the faces first and streams both: it holds nothing of
// the output. Lines end in LF.

#include <memory>

#include "pipeline/byte_sink.h"
#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

std::unique_ptr<ModelWriter> make_x3d_writer(ByteSink& sink, const WriterSettings& settings);

}  // namespace stl2wrl::pipeline
