// Cost of reading text STL, per byte of text: the reader in one piece, and
// the same file in two halves at once. The file is written as exporters lay
// it out: eight-digit mantissas with exponents, indented lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "pipeline/held_facets.h"
#include "pipeline/text_stl_halves.h"
#include "pipeline/text_stl_reader.h"
#include "runtime/files/os_file.h"

namespace {

using stl2wrl::pipeline::Facet;
using stl2wrl::pipeline::HeldFacets;
using stl2wrl::pipeline::TextStlReader;

// About 8 MB of text: past any cache, and large enough to be read in halves.
constexpr int kFacets = 30'000;
constexpr int kNumberChars = 16;  // " -1.23456789E-01"

std::string number(std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  char text[kNumberChars + 1];
  std::snprintf(text, sizeof text, " % .8E", double(value(random)));
  return text;
}

// The file, written once and removed at the end.
class TextFile {
 public:
  TextFile() : path_((std::filesystem::temp_directory_path() / "stl2wrl-bench-text.stl").string()) {
    std::mt19937 random(2026);
    std::string text = "solid bench\n";
    for (int facet = 0; facet < kFacets; ++facet) {
      text += "  facet normal";
      for (int axis = 0; axis < 3; ++axis) text += number(random);
      text += "\n    outer loop\n";
      for (int corner = 0; corner < 3; ++corner) {
        text += "      vertex";
        for (int axis = 0; axis < 3; ++axis) text += number(random);
        text += "\n";
      }
      text += "    endloop\n  endfacet\n";
    }
    text += "endsolid bench\n";
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
  }
  ~TextFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& text_file() {
  static const TextFile file;
  return file.path();
}

std::unique_ptr<stl2wrl::OsFile> open_text() {
  stl2wrl::OpenResult opened = stl2wrl::system_files().open(text_file(), {.read = true});
  if (opened.code != stl2wrl::raw::kOk) std::abort();
  return std::move(opened.file);
}

void BM_TextReaderInOnePiece(benchmark::State& state) {
  const std::unique_ptr<stl2wrl::OsFile> file = open_text();
  TextStlReader reader;
  int64_t facets = 0;
  for (auto _ : state) {
    reader.open(*file, "bench.stl");
    Facet facet;
    while (reader.next(facet)) ++facets;
    if (!reader.error().empty()) state.SkipWithError(reader.error().c_str());
    benchmark::DoNotOptimize(facet);
  }
  state.SetBytesProcessed(file->size() * state.iterations());
  state.counters["facets"] = double(facets) / double(state.iterations());
}
BENCHMARK(BM_TextReaderInOnePiece)->Unit(benchmark::kMillisecond);

void BM_TextReaderInHalves(benchmark::State& state) {
  const std::unique_ptr<stl2wrl::OsFile> file = open_text();
  int64_t facets = 0;
  for (auto _ : state) {
    HeldFacets held;
    if (!stl2wrl::pipeline::read_text_in_halves(*file, "bench.stl", held))
      state.SkipWithError("not read in halves");
    facets += held.facet_count();
  }
  state.SetBytesProcessed(file->size() * state.iterations());
  state.counters["facets"] = double(facets) / double(state.iterations());
}
BENCHMARK(BM_TextReaderInHalves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
