// Gzip for the .wrz outputs: zlib's streaming deflate on one thread, the
// gzip drain itself (chunks compressed at once by a pool of threads, one
// gzip member), and libdeflate, which has no streaming call and so, for
// memory that stays flat, compresses each piece of the output as a gzip
// member of its own (gunzip reads members one after another; readers that
// stop at the first member do not). Each reports the input's bytes per
// second of wall time and the compressed size as a share of the input.
//
//   bench_gzip FILE.wrl [benchmark flags]   e.g. the --weld output of a sphere

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/gzip_drain.h"

namespace {

// What the byte sink hands a drain at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr int kWindowBits = 15 + 16;  // the gzip wrapper
constexpr int kMemoryLevel = 8;
constexpr int64_t kKiB = 1024;

std::string input;

void report(benchmark::State& state, std::size_t compressed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["share"] = double(compressed) / double(input.size());
  state.counters["bytes"] = double(compressed);
}

void BM_ZlibStream(benchmark::State& state) {
  const int level = int(state.range(0));
  std::vector<Bytef> out(kPieceBytes);
  std::size_t compressed = 0;
  for (auto _ : state) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    compressed = 0;
    for (std::size_t at = 0; at < input.size(); at += kPieceBytes) {
      const std::size_t piece = std::min(kPieceBytes, input.size() - at);
      const bool last = at + piece == input.size();
      stream.next_in = reinterpret_cast<Bytef*>(input.data() + at);
      stream.avail_in = uInt(piece);
      do {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        compressed += out.size() - stream.avail_out;
      } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    benchmark::DoNotOptimize(compressed);
  }
  report(state, compressed);
}
BENCHMARK(BM_ZlibStream)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts what the drain writes and keeps none of it.
class CountingFile final : public stl2wrl::OsFile {
 public:
  bool can_seek() const override { return false; }
  int64_t size() override { return int64_t(count); }
  stl2wrl::TransferResult read_at(int64_t, char*, uint64_t) override {
    return {stl2wrl::raw::kRefused, 0};
  }
  stl2wrl::TransferResult write_at(int64_t, const char*, uint64_t n) override {
    count += n;
    return {stl2wrl::raw::kOk, n};
  }
  std::optional<stl2wrl::FileIdentity> identity() const override { return std::nullopt; }

  std::size_t count = 0;
};

// The drain as the byte sink feeds it: level, chunk KiB, threads (0: its own choice).
void BM_Drain(benchmark::State& state) {
  const stl2wrl::pipeline::GzipTuning tuning{.level = int(state.range(0)),
                                             .chunk_bytes = std::size_t(state.range(1) * kKiB),
                                             .threads = unsigned(state.range(2))};
  std::size_t compressed = 0;
  for (auto _ : state) {
    CountingFile file;
    const auto drain = stl2wrl::pipeline::make_gzip_drain(file, tuning);
    for (std::size_t at = 0; at < input.size(); at += kPieceBytes)
      drain->take(input.data() + at, std::min(kPieceBytes, input.size() - at),
                  stl2wrl::pipeline::Handover::filled);
    drain->close();
    compressed = file.count;
  }
  report(state, compressed);
}
BENCHMARK(BM_Drain)
    ->ArgsProduct({{4, 5, 6, 7}, {128, 256, 512, 1024}, {0}})
    ->ArgsProduct({{6}, {256}, {1, 2, 4, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each `piece` bytes a gzip member of its own.
void BM_LibdeflateMembers(benchmark::State& state) {
  const int level = int(state.range(0));
  const auto piece_bytes = std::size_t(state.range(1));
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::vector<char> out(libdeflate_gzip_compress_bound(compressor, piece_bytes));
  std::size_t compressed = 0;
  for (auto _ : state) {
    compressed = 0;
    for (std::size_t at = 0; at < input.size(); at += piece_bytes) {
      const std::size_t piece = std::min(piece_bytes, input.size() - at);
      compressed +=
          libdeflate_gzip_compress(compressor, input.data() + at, piece, out.data(), out.size());
    }
    benchmark::DoNotOptimize(compressed);
  }
  libdeflate_free_compressor(compressor);
  report(state, compressed);
}
BENCHMARK(BM_LibdeflateMembers)
    ->Args({1, 64 * 1024})
    ->Args({6, 64 * 1024})
    ->Args({6, 1024 * 1024})
    ->Args({9, 1024 * 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gzip FILE.wrl [benchmark flags]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  input.assign(std::istreambuf_iterator<char>(file), {});
  if (input.empty()) {
    std::fprintf(stderr, "bench_gzip: %s is empty or missing\n", argv[1]);
    return 2;
  }
  argv[1] = argv[0];
  benchmark::Initialize(&--argc, ++argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
