#include <benchmark/benchmark.h>

#include <vector>

#include "controls/params.h"
#include "sources/bank.h"
#include "sources/wav_writer.h"

namespace {

// One bank sound from a cleared buffer through the finishing pass.
void BM_BankSound(benchmark::State& state) {
  std::vector<float> buffer(BANK_FRAMES);
  const int index = static_cast<int>(state.range(0));
  for (auto _ : state) {
    bank_render_sound(index, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BankSound)->DenseRange(0, BANK_SOUND_COUNT - 1)->Unit(benchmark::kMillisecond);

// All fourteen in a row, as a first start with an empty bank folder makes them
// (without the file writes).
void BM_BankWhole(benchmark::State& state) {
  std::vector<float> buffer(BANK_FRAMES);
  for (auto _ : state) {
    for (int index = 0; index < BANK_SOUND_COUNT; ++index) {
      bank_render_sound(index, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_BankWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
