/*
 * Times the engine at two levels, one second of audio per iteration. The callback benchmarks open
 * a rig, render untimed seconds until it has settled, then time further seconds with voices
 * refilled, scheduled by the clock or absent. The grain benchmark skips the rig: it builds an
 * engine and a sound itself and calls a chosen copy of the grain loop directly. Set-up inside the
 * loops runs with the timer paused, so it stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "bench/rig.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/grains.h"

namespace {

// DoNotOptimize: the stream counts as read, so no call is dropped.
void render_second(Rig& rig) {
  rig_render_second(rig);
  benchmark::DoNotOptimize(rig.stream);
}

void BM_CallbackSecondAllVoices(benchmark::State& state) {
  Rig rig;
  if (!rig_open(rig, static_cast<int>(state.range(0)), 1)) {
    state.SkipWithError("engine");
    return;
  }
  render_second(rig);  // settle the gate and the smoothing
  int64_t voices = 0, blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Voices are topped up before each second, because grains that end during the render would
    // otherwise thin out the load.
    rig_fill_voices(*rig.engine);
    state.ResumeTiming();
    render_second(rig);
    voices += rig.engine->active_voices;
    ++blocks;
  }
  // The mean count over the iterations, taken after each second; a figure below the full number
  // shows that voices ended on the way.
  state.counters["voices_at_end"] = static_cast<double>(voices) / static_cast<double>(blocks);
  // An iteration renders one second of audio, so iterations per second is the speed against real
  // time: 20 ms an iteration reads as 50.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  rig_close(rig);
}
BENCHMARK(BM_CallbackSecondAllVoices)
    ->ArgName("scene")
    ->DenseRange(0, SCENE_COUNT - 1)
    ->Unit(benchmark::kMillisecond);

// The scene the program starts in, at its start values, drone on and splash gone:
// grains come and go as the clock schedules them.
void BM_CallbackSecondStartScene(benchmark::State& state) {
  Rig rig;
  if (!rig_open(rig, -1, 1)) {
    state.SkipWithError("engine");
    return;
  }
  for (int k = 0; k < 3; ++k) render_second(rig);
  for (auto _ : state) {
    state.PauseTiming();
    // The exchange with the controls happens once per rendered second and is not timed.
    engine_exchange(*rig.controls);
    state.ResumeTiming();
    render_second(rig);
  }
  state.counters["voices_at_end"] = rig.engine->active_voices;
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  rig_close(rig);
}
BENCHMARK(BM_CallbackSecondStartScene)->Unit(benchmark::kMillisecond);

// A sound loaded and no grain sounding: the fixed cost of the frame and effects.
void BM_CallbackSecondIdle(benchmark::State& state) {
  Rig rig;
  if (!rig_open(rig, -1, 0)) {
    state.SkipWithError("engine");
    return;
  }
  render_second(rig);
  for (auto _ : state) render_second(rig);
  state.counters["voices_at_end"] = rig.engine->active_voices;
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  rig_close(rig);
}
BENCHMARK(BM_CallbackSecondIdle)->Unit(benchmark::kMillisecond);

// The grain loop alone: 64 voices over one second of 64-frame blocks, each voice
// sounding throughout. Arguments: channels of the sound, 1 for TAPE-like rates,
// and the instruction set's copy (GrainCode).
void BM_GrainsRenderSecond(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const bool wobble = state.range(1) != 0;
  const GrainCode code = static_cast<GrainCode>(state.range(2));
  // Checked before anything is allocated; running a copy the processor lacks would stop the
  // program on an illegal instruction.
  if (!grains_code_available(code)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  EngineState* engine = engine_create();
  SampleBuffer* sound = sample_buffer_create(RIG_SOUND_FRAMES, 44100, channels);
  if (!engine || !sound) {
    state.SkipWithError("engine");
    return;
  }
  uint32_t x = 0x2545F491u;
  for (uint32_t k = 0; k < RIG_SOUND_FRAMES; ++k) {
    x = rng_next(x);
    // In mono the next line overwrites this one, so the sound is then the second sine alone,
    // without noise.
    sound->left[k] = 0.4f * sinf(0.0313f * k) + 0.05f * (rng_uniform(x) - 0.5f);
    sound->right[k] = 0.3f * sinf(0.0211f * k);  // the same array as left when mono
  }
  engine->current_sample = sound;
  // Whole blocks only: 44100 / 64 gives 689 blocks, or 44096 frames, 4 short of a second.
  constexpr int BLOCKS = 44100 / BLOCK_FRAMES;
  static float rates[BLOCKS][BLOCK_FRAMES];
  for (int b = 0; b < BLOCKS; ++b) {
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const int t = b * BLOCK_FRAMES + i;
      // Two slow sines, near 0.55 Hz and 6.8 Hz, move the rate by at most 0.0108 around 1. The
      // table is made ahead so that no sinf call is timed.
      rates[b][i] = wobble ? 1.0f + 0.009f * sinf(7.8e-5f * t) + 0.0018f * sinf(9.7e-4f * t) : 1.0f;
    }
  }
  float left[BLOCK_FRAMES], right[BLOCK_FRAMES];
  for (auto _ : state) {
    state.PauseTiming();
    // Rendering moves the voices on, so each iteration sets them up again and does the same work.
    for (int slot = 0; slot < GRAIN_VOICES; ++slot) {
      GrainVoice& v = engine->voices[slot];
      v = GrainVoice{};
      v.active = 1;
      // Longer than the 44096 frames of a pass, so no grain reaches its end while timed.
      v.length = 48000;
      v.window = slot % WINDOW_COUNT;
      // Pitches run from -12 to 12 semitones and every third slot plays backwards: slot 0 gets
      // -0.5, slot 49 gets 2.0.
      v.increment = exp2((slot % 25 - 12) / 12.0) * (slot % 3 == 0 ? -1.0 : 1.0);
      // Forward voices start near the front of the sound and backward ones near its end, which
      // leaves each the most room to run.
      v.position = v.increment > 0 ? 1000.0 + 100.0 * slot : RIG_SOUND_FRAMES - 1000.0 - 100.0 * slot;
      v.gain_left = 0.7f;
      v.gain_right = 0.6f;
      v.amplitude = 0.1f;
    }
    state.ResumeTiming();
    for (int b = 0; b < BLOCKS; ++b) {
      memset(left, 0, sizeof left);
      memset(right, 0, sizeof right);
      grains_render_with(code, *engine, rates[b], left, right, BLOCK_FRAMES);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
    }
  }
  state.counters["voices_at_end"] = engine->active_voices;
  // The inverted rate is time per voice and frame. A pass is 64 * 689 * 64 = 2822144 of them, so 5
  // ms a pass comes to about 1.77 ns.
  state.counters["ns_per_voice_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * GRAIN_VOICES * BLOCKS * BLOCK_FRAMES,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  engine_destroy(engine);
}
BENCHMARK(BM_GrainsRenderSecond)
    ->ArgNames({"channels", "wobble", "code"})
    ->ArgsProduct({{1, 2}, {0, 1}, {GRAIN_CODE_BASE, GRAIN_CODE_AVX2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
