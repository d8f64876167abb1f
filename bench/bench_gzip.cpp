// Gzip for the .wrz outputs: zlib's streaming deflate, as the gzip drain
// uses it (64 KiB pieces in, one stream out), against libdeflate, which has
// no streaming call and so, for memory that stays flat, compresses each
// piece of the output as a gzip member of its own (gunzip reads members one
// after another). Each reports the input's bytes per second and the
// compressed size as a share of the input.
//
//   bench_gzip FILE.wrl [benchmark flags]   e.g. the --scale 1 output of a sphere

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the byte sink hands a drain at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr int kWindowBits = 15 + 16;  // the gzip wrapper
constexpr int kMemoryLevel = 8;

std::string input;

void report(benchmark::State& state, std::size_t compressed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["share"] = double(compressed) / double(input.size());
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
BENCHMARK(BM_ZlibStream)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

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
    ->Unit(benchmark::kMillisecond);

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
