/*
 * Times the orbit view in its four variants, and the spectrum update by itself. Both benchmarks
 * draw on the same synthetic control state, made from a fixed seed so that runs compare.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "controls/control_state.h"
#include "display/orbit_view.h"

namespace {
// A busy frame: full waveform, 64 grains sounding, loud scope, all nodes up.
ControlState* busy_controls(int vis) {
  ControlState* c = control_state_new("", nullptr);
  uint32_t x = 0x2545F491u;
  auto rnd = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top 24 bits over 2^24 give 0 up to but not including 1, and a float holds each such
    // value exactly.
    return static_cast<float>(x >> 8) / 16777216.0f;
  };
  for (float& v : c->sound.overview) v = rnd();
  for (int i = 0; i < SCOPE_FRAMES; ++i) {
    // A sine of 0.6 plus noise within 0.1 keeps the scope below 0.7.
    c->snapshot.scope_frames[i][0] = 0.6f * std::sin(0.05f * i) + 0.2f * (rnd() - 0.5f);
    c->snapshot.scope_frames[i][1] = 0.6f * std::cos(0.031f * i) + 0.2f * (rnd() - 0.5f);
  }
  c->snapshot.grain_count = 64;
  // The last field is set for every ninth grain: 0, 9 ... 63, eight in all.
  for (int g = 0; g < 64; ++g)
    c->snapshot.grains[g] = {rnd(), rnd() * 2.0f - 1.0f, rnd() * 48.0f - 24.0f, rnd() * 0.3f,
                             rnd() * 0.05f, g % 9 == 0};
  c->snapshot.out_level = 0.2f;
  c->snapshot.play_head = 0.4f;
  c->game.flash = 0.5f;
  c->ui_time = 12.5f;
  c->vis = vis;
  return c;
}

void BM_orbit_scene(benchmark::State& state) {
  ControlState* controls = busy_controls(static_cast<int>(state.range(0)));
  std::vector<uint32_t> pixels(CANVAS_WIDTH * CANVAS_HEIGHT, 0xFF0E0F10u);
  Canvas canvas{pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
  spectrum_window_build();
  for (auto _ : state) {
    // Part of the timed frame; subtract BM_spectrum_update to get the drawing alone.
    spectrum_update(controls->snapshot);
    draw_orbit_scene(canvas, *controls);
    benchmark::DoNotOptimize(pixels.data());
    controls->ui_time += 1.0f / 30.0f;
  }
  control_state_delete(controls);
}
BENCHMARK(BM_orbit_scene)->ArgName("vis")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_spectrum_update(benchmark::State& state) {
  ControlState* controls = busy_controls(0);
  spectrum_window_build();
  for (auto _ : state) spectrum_update(controls->snapshot);
  control_state_delete(controls);
}
BENCHMARK(BM_spectrum_update)->Unit(benchmark::kMicrosecond);
}  // namespace
