#pragma once
// A drain that writes its bytes to the file as one gzip stream (zlib's
// deflate), in place, as they come: memory stays the same whatever the
// output's size. A timed hand-over flushes the compressor, so a reader of
// the file can inflate every byte handed over; closing, at the end or at a
// stop, writes the trailer, so gunzip reads the whole of what was written.

#include <memory>

#include "pipeline/byte_sink.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Throws std::bad_alloc when the compressor gets no memory.
std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file);

}  // namespace stl2wrl::pipeline
