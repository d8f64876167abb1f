// Cost of one single-precision text, fast formatter against the step-by-step
// reference, over the numbers a mesh conversion prints.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "reference/single_text.h"
#include "runtime/values/number_text.h"

namespace {

// Enough values that branch prediction cannot learn the sequence.
constexpr std::size_t kSampleSize = 1 << 16;

// A coordinate of either sign from 0.001 to 1000, evenly spread in magnitude;
// a random single there carries seven or more significant digits.
float coordinate(std::mt19937& random) {
  std::uniform_real_distribution<double> magnitude(-3.0, 3.0);
  std::bernoulli_distribution negative(0.5);
  const auto value = static_cast<float>(std::pow(10.0, magnitude(random)));
  return negative(random) ? -value : value;
}

// A vertex number as the index list writes it: a whole number below 10^7.
float vertex_number(std::mt19937& random) {
  std::uniform_int_distribution<int> number(0, 9'999'999);
  return static_cast<float>(number(random));
}

enum class Mix { kConversion, kCoordinates, kVertexNumbers };

// A facet writes nine coordinates and three vertex numbers.
std::vector<float> sample(Mix mix) {
  std::mt19937 random(12345);
  std::vector<float> values(kSampleSize);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool whole = mix == Mix::kVertexNumbers || (mix == Mix::kConversion && i % 4 == 3);
    values[i] = whole ? vertex_number(random) : coordinate(random);
  }
  return values;
}

template <int (*Format)(float, char*)>
void run(benchmark::State& state, Mix mix) {
  const std::vector<float> values = sample(mix);
  char out[stl2wrl::kSingleTextCapacity];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Format(values[i], out));
    benchmark::ClobberMemory();
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FastConversionMix(benchmark::State& s) {
  run<stl2wrl::format_single>(s, Mix::kConversion);
}
void BM_ReferenceConversionMix(benchmark::State& s) {
  run<stl2wrl::reference::single_text>(s, Mix::kConversion);
}
void BM_FastCoordinates(benchmark::State& s) {
  run<stl2wrl::format_single>(s, Mix::kCoordinates);
}
void BM_ReferenceCoordinates(benchmark::State& s) {
  run<stl2wrl::reference::single_text>(s, Mix::kCoordinates);
}
void BM_FastVertexNumbers(benchmark::State& s) {
  run<stl2wrl::format_single>(s, Mix::kVertexNumbers);
}
void BM_ReferenceVertexNumbers(benchmark::State& s) {
  run<stl2wrl::reference::single_text>(s, Mix::kVertexNumbers);
}

BENCHMARK(BM_FastConversionMix);
BENCHMARK(BM_ReferenceConversionMix);
BENCHMARK(BM_FastCoordinates);
BENCHMARK(BM_ReferenceCoordinates);
BENCHMARK(BM_FastVertexNumbers);
BENCHMARK(BM_ReferenceVertexNumbers);

}  // namespace

BENCHMARK_MAIN();
