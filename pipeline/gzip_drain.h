#pragma once
// A drain that writes its bytes to the file as one gzip stream (zlib's
// deflate), in place, as they come: memory stays the same whatever the
// output's size. The bytes are cut into chunks that a pool of threads
// compresses at once, each primed with the 32 KiB before it and ended on a
// byte edge, so the chunks written in order are one deflate stream. A
// timed hand-over cuts a chunk, so a reader of the file can inflate every
// byte handed over once it is compressed; closing, at the end or at a
// stop, writes the trailer, so gunzip reads the whole of what was written.

#include <cstddef>
#include <memory>

#include "pipeline/byte_sink.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// How the drain compresses; the defaults were chosen with bench/bench_gzip
// and whole runs on a sphere's outputs.
struct GzipTuning {
  // The lowest level whose welded sphere is no larger than gzip -6 makes
  // it: level 5 is 1.3% larger (its shorter match chains), at half the work.
  int level = 6;
  // Bytes of output per chunk: each cut costs a few hundred bytes, and at
  // 1 MiB the stream stays under gzip -6's; an output that never fills one
  // is compressed on the writer's thread and starts no other.
  std::size_t chunk_bytes = 1024 * 1024;
  // Compressing threads; 0: one per processor, up to a cap.
  unsigned threads = 0;
};

// Throws std::bad_alloc when the compressor gets no memory.
std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file);
std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file, const GzipTuning& tuning);

}  // namespace stl2wrl::pipeline
