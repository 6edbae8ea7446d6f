// The random map generator's noise: generation, and the blur of
// blur-perlin at a small and a large window (running sums keep them alike).
// Whole maps from the bundled content are measured in randommap_whole.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "randommap/noise_layer.h"

namespace {

void BM_Generate1024(benchmark::State& state) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(1024));
  layer->SetOctaveRange(1, 9, 0.6f);
  for (auto _ : state) {
    layer->Generate(12345);
    benchmark::DoNotOptimize(layer->data[77]);
  }
}
BENCHMARK(BM_Generate1024)->Unit(benchmark::kMillisecond);

void BM_Blur(benchmark::State& state) {
  std::unique_ptr<NoiseLayer> src(NoiseLayer::Create(512)), out(NoiseLayer::Create(512));
  src->SetOctaveRange(1, 8, 0.6f);
  src->Generate(3);
  for (auto _ : state) {
    out->BlurFrom(*src, static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(out->data[1000]);
  }
}
BENCHMARK(BM_Blur)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
