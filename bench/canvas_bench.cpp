/*
 * Measures the canvas drawing calls and the whole-screen passes one at a time, all on a single
 * shared pixel buffer. Each case wraps that buffer in its own Canvas, does its preparation, then
 * repeats the drawing inside the timed loop. Nothing resets the buffer between cases or rounds, so
 * each draws over what was there before. ClobberMemory after the drawing makes the compiler treat
 * the pixels as read, which keeps the writes from being dropped.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "display/canvas.h"
#include "display/font.h"
#include "display/screen_pass.h"

namespace {

uint32_t bench_pixels[CANVAS_WIDTH * CANVAS_HEIGHT];

// Copies only the pointer and the size, so every Canvas made here draws into the same array.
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
    // The same rectangle as in the opaque case with only the colour and the last argument changed,
    // so the gap between the two figures is the price of blending.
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
    // Starts cover x 100 to 499 and y 100 to 349, so a 100-pixel line stays within 0 to 599 and 0
    // to 449. For i = 250 the angle is a quarter turn and the line runs from (350, 100) to about
    // (350, 200).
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
    // The factors 37 and 53 scatter the centres: i = 20 gives (160.5, 200.25). The fractions keep
    // each centre off whole pixels.
    for (int i = 0; i < 1000; ++i)
      canvas_disc(canvas, 0x3B7DD8, 20.5f + static_cast<float>((i * 37) % 600),
                  20.25f + static_cast<float>((i * 53) % 440), 4.0f, 0.9f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Discs1000);

// The orbit's wireframe: 3000 segments of a few pixels on 30 rings, faint.
void BM_ShortSegments3000(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  static float ends[3000][4];
  for (int ring = 0; ring < 30; ++ring)
    for (int k = 0; k < 100; ++k) {
      // Radii run from 20 to 92.5, so a hundredth of a ring is about 1.3 to 5.8 pixels wide before
      // the 0.6 flattens it. Ring 2, step 5 lands in row 205.
      const float r = 20.0f + 2.5f * static_cast<float>(ring);
      const float t0 = 6.2831853f * static_cast<float>(k) / 100.0f;
      const float t1 = 6.2831853f * static_cast<float>(k + 1) / 100.0f;
      float* e = ends[ring * 100 + k];
      e[0] = 320.0f + r * std::cos(t0);
      e[1] = 188.0f + 0.6f * r * std::sin(t0);
      e[2] = 320.0f + r * std::cos(t1);
      e[3] = 188.0f + 0.6f * r * std::sin(t1);
    }
  for (auto _ : state) {
    for (const float* e : ends) canvas_line(canvas, 0xD8DAD3, e[0], e[1], e[2], e[3], 0.3f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShortSegments3000);

// 160 spokes of three strands each, as around the orbit.
void BM_ThickSpokes160(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  for (auto _ : state) {
    for (int i = 0; i < 160; ++i) {
      // The sines are taken inside the timed loop, so the figure includes them. Each spoke is 18
      // pixels long, from radius 92 to 110.
      const float t = 6.2831853f * static_cast<float>(i) / 160.0f;
      const float c = std::cos(t), s = std::sin(t);
      canvas_thick_line(canvas, 320.0f + 92.0f * c, 188.0f + 92.0f * s, 320.0f + 110.0f * c,
                        188.0f + 110.0f * s, 1.6f, 0xE05A2B, 0.7f);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThickSpokes160);

// The planet: one large translucent disc, at a new sub-pixel centre each time.
void BM_PlanetDisc(benchmark::State& state) {
  Canvas canvas = bench_canvas();
  int n = 0;
  for (auto _ : state) {
    // Cycles through eight offsets from 0 to 0.875, so the figure does not hang on one pixel
    // alignment; the fourth round draws at (320.375, 187.625).
    const float o = 0.125f * static_cast<float>(n++ % 8);
    canvas_disc(canvas, 0x0E0F10, 320.0f + o, 188.0f - o, 89.1f, 0.62f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlanetDisc);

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
  // Built once ahead of the loop, which keeps its cost out of the figure.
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
