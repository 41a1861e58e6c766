/*
 * Times the effects chain on one second of stereo noise, without grains or an audio device. An
 * engine state is filled in by hand, then each block goes through tape update, prepare, render and
 * flush in that order. The state carries over from one iteration to the next, so echo and reverb
 * do not start from silence again.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "sources/params.h"
#include "engine/effects.h"
#include "engine/engine_state.h"

namespace {

// One second of audio through the effects chain alone, every stage engaged.
void run_chain_second(benchmark::State& state, float tone) {
  EngineState* engine = static_cast<EngineState*>(calloc(1, sizeof(EngineState)));
  // The second half of each table is the first half plus 23 samples: 1116 and 1139, 556 and 579.
  const int comb_lengths[COMB_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                        1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
  const int allpass_lengths[ALLPASS_COUNT] = {556, 441, 341, 225, 579, 464, 364, 248};
  for (int c = 0; c < COMB_COUNT; ++c) engine->combs[c].length = comb_lengths[c];
  for (int a = 0; a < ALLPASS_COUNT; ++a) engine->allpasses[a].length = allpass_lengths[a];
  for (int p = 0; p < PARAM_COUNT; ++p) engine->param_values[p] = PARAM_INFO[p].default_value;
  engine->param_values[PARAM_FILTER] = 0.7f;
  engine->param_values[PARAM_RESO] = 0.9f;
  engine->param_values[PARAM_DRIVE] = 1.0f;
  engine->param_values[PARAM_BITS] = 1.0f;
  engine->param_values[PARAM_ECHO] = 1.0f;
  engine->param_values[PARAM_REVERB] = 1.0f;
  engine->param_values[PARAM_SHIMMER] = 1.0f;
  engine->param_values[PARAM_TONE] = tone;
  // The smoothed values start at their targets, so no glide from zero is timed.
  for (int p = 0; p < PARAM_COUNT; ++p) engine->smoothed[p] = engine->param_values[p];
  engine->echo_ms = 375.0f;
  engine->echo_delay = 12348.0f;

  static float left[44100], right[44100], out[2 * BLOCK_FRAMES];
  // The seed must not be zero, since xorshift would then yield zeros for good.
  uint32_t rng = 0x9E3779B9u;
  for (int i = 0; i < 44100; ++i) {
    rng ^= rng << 13; rng ^= rng >> 17; rng ^= rng << 5;
    // Dividing by 2^31 and subtracting 1 maps the number to -1 ... 1, so left stays within 0.5 and
    // right within 0.25.
    left[i] = 0.5f * (static_cast<float>(rng) / 2147483648.0f - 1.0f);
    right[i] = -0.5f * left[i];
  }
  for (auto _ : state) {
    for (int done = 0; done < 44100; done += BLOCK_FRAMES) {
      // The last block may be short: with 64-frame blocks, 689 full ones cover 44096 frames and 4
      // remain.
      const int n = 44100 - done < BLOCK_FRAMES ? 44100 - done : BLOCK_FRAMES;
      effects_update_tape(*engine);
      const EffectsBlock block = effects_prepare(*engine);
      effects_render(*engine, block, left + done, right + done, out, n);
      effects_flush(*engine);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * 44100);
  free(engine);
}

void BM_EffectsChainSecondToneLow(benchmark::State& state) { run_chain_second(state, -1.0f); }
void BM_EffectsChainSecondToneHigh(benchmark::State& state) { run_chain_second(state, 1.0f); }

}  // namespace

BENCHMARK(BM_EffectsChainSecondToneLow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectsChainSecondToneHigh)->Unit(benchmark::kMillisecond);
