#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/params.h"
#include "display/canvas.h"
#include "display/screen_pass.h"
#include "sources/bank.h"
#include "sources/wav_writer.h"
#include "display/boot_screen.h"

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

// A first start with an empty bank folder: all fourteen sounds made, written
// and their progress screens drawn, on the given number of threads (0: one per
// core, as the program does). The peak resident size of the whole process is
// reported too; run one case alone to read it for that case.
void BM_BankWhole(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/r5vk2_bank_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  static uint32_t pixels[CANVAS_WIDTH * CANVAS_HEIGHT];
  Canvas canvas{pixels, CANVAS_WIDTH, CANVAS_HEIGHT};
  row_shade_build();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir + "/bank");
    state.ResumeTiming();
    boot_screen_make_bank(dir.c_str(), canvas, nullptr, nullptr, threads);
  }
  std::filesystem::remove_all(dir);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["threads"] =
      threads > 0 ? threads : std::min(SDL_GetCPUCount(), static_cast<int>(BANK_SOUND_COUNT));
}
BENCHMARK(BM_BankWhole)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
