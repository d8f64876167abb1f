#include "pipeline/gzip_drain.h"

#include <zlib.h>

#include <new>

namespace stl2wrl::pipeline {
namespace {

// zlib's default: on a sphere's VRML, 12% of the text at 114 MB/s; the
// best level is no smaller at a quarter of the speed, the fastest 16% at
// 2.7 times it (bench/bench_gzip).
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
// 32 KiB of history, in the gzip wrapper rather than zlib's own.
constexpr int kWindowBits = 15;
constexpr int kGzipWrapper = 16;
constexpr int kMemoryLevel = 8;
// "Unknown" as the header's system: the same bytes from every build.
constexpr int kUnknownSystem = 255;
// Compressed bytes gathered before each write to the file.
constexpr std::size_t kOutBytes = 64 * 1024;

class GzipDrain final : public SinkDrain {
 public:
  explicit GzipDrain(OsFile& file)
      : file_(file), out_(std::make_unique_for_overwrite<Bytef[]>(kOutBytes)) {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kWindowBits + kGzipWrapper, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
    header_.os = kUnknownSystem;
    deflateSetHeader(&stream_, &header_);
  }
  ~GzipDrain() override { deflateEnd(&stream_); }
  GzipDrain(const GzipDrain&) = delete;
  GzipDrain& operator=(const GzipDrain&) = delete;

  // Filled buffers are compressed as they come and the compressor keeps what
  // it has not yet made whole; a timed hand-over flushes it to a byte edge.
  bool take(const char* bytes, std::size_t count, Handover how) override {
    const bool now = how == Handover::timed;
    compress(bytes, count, now ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    return now && failure() == raw::kOk;
  }
  int32_t close() override {
    compress(nullptr, 0, Z_FINISH);
    return file_.close();
  }
  int32_t failure() const override { return file_.failure(); }
  FailureCause failure_cause() const override { return file_.failure_cause(); }

 private:
  // Deflates everything given and writes out what the compressor gives,
  // until it has no more for `flush`.
  void compress(const char* bytes, std::size_t count, int flush) {
    // zlib's own type has no const: deflate only reads its input.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream_.avail_in = uInt(count);
    do {
      stream_.next_out = out_.get();
      stream_.avail_out = uInt(kOutBytes);
      deflate(&stream_, flush);
      const std::size_t made = kOutBytes - stream_.avail_out;
      if (!file_.take(reinterpret_cast<const char*>(out_.get()), made, Handover::filled)) return;
    } while (stream_.avail_out == 0);
  }

  FileDrain file_;
  z_stream stream_{};
  gz_header header_{};
  const std::unique_ptr<Bytef[]> out_;
};

}  // namespace

std::unique_ptr<SinkDrain> make_gzip_drain(OsFile& file) {
  return std::make_unique<GzipDrain>(file);
}

}  // namespace stl2wrl::pipeline
