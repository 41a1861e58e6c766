#include <benchmark/benchmark.h>

#include <cmath>

#include "display/canvas.h"
#include "display/font.h"
#include "display/screen_pass.h"

namespace {

uint32_t bench_pixels[CANVAS_WIDTH * CANVAS_HEIGHT];

Canvas bench_canvas() {
  return Canvas{bench_pixels, CANVAS_WIDTH, CANVAS_HEIGHT};
}

void BM_FillScreenOpaque(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  for (auto _ : state) {
    canvas_fill_rect(canvas, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, 0x0B0C0E, 1.0f);
    benchmark::DoNotOptimize(bench_pixels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillScreenOpaque);

void BM_FillScreenHalf(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  for (auto _ : state) {
    canvas_fill_rect(canvas, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT, 0xE05A2B, 0.5f);
    benchmark::DoNotOptimize(bench_pixels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillScreenHalf);

// 1000 lines of 100 pixels in all directions around the screen's middle.
void BM_Lines1000(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  float ends[1000][4];
  for (int i = 0; i < 1000; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / 1000.0f;
    const float x0 = 100.0f + static_cast<float>(i % 400), y0 = 100.0f + static_cast<float>(i % 250);
    ends[i][0] = x0;
    ends[i][1] = y0;
    ends[i][2] = x0 + 100.0f * std::cos(a);
    ends[i][3] = y0 + 100.0f * std::sin(a);
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      canvas_line(canvas, 0xF4F4F5, ends[i][0], ends[i][1], ends[i][2], ends[i][3], 0.8f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Lines1000);

void BM_Discs1000(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      canvas_disc(canvas, 0x3B7DD8, 20.5f + static_cast<float>((i * 37) % 600),
                  20.25f + static_cast<float>((i * 53) % 440), 4.0f, 0.9f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Discs1000);

void BM_Text200Chars(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  // Five lines of 40 characters.
  const char* text = "> INITIALIZING R5-VK2 GRANULAR DSP 01234";
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) canvas_text(canvas, 10, 20 + 20 * i, text, 2, 0xD4D4D8, 0, 1.0f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Text200Chars);

void BM_ScreenPass(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  row_shade_build();
  for (auto _ : state) {
    apply_screen_pass(canvas);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScreenPass);

void BM_DiceFlashAndShake(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  for (auto _ : state) {
    apply_dice_flash(canvas);
    apply_dice_shake(canvas, 0.15f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DiceFlashAndShake);

}  // namespace
