#pragma once
// X3D 3.3 in its classic (VRML) encoding, profile Interchange: the VRML
// writer's scene in X3D's header and words, points before faces as the
// VRML writer has them. Lines end in LF.

#include <memory>

#include "pipeline/byte_sink.h"
#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

std::unique_ptr<ModelWriter> make_x3d_classic_writer(ByteSink& sink,
                                                     const WriterSettings& settings);

}  // namespace stl2wrl::pipeline
