#include "engine/audio_callback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cues.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/grains.h"
#include "engine/notes.h"
#include "engine/lanes.h"
#include "engine/scheduler.h"
#include "engine/take_ring.h"
#include "sources/wav_header.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

int32_t max_frames = 0;
float* scratch = nullptr;
// The callback takes no user data; the engine it renders is kept here.
EngineState* callback_engine = nullptr;
thread_local bool float_mode_set = false;

void set_flush_to_zero() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= (1ull << 24);  // FZ
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__) && defined(__ARM_FP)
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  fpscr |= (1u << 24);  // FZ
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(fpscr));
#endif
}

// Requests arrive as growing counters: one burst per block however many came;
// every cue request is played.
void take_requests(EngineState& engine) {
  if (engine.burst_count != engine.burst_seen) {
    engine.burst_pending += 4;
    engine.burst_seen = engine.burst_count;
  }
  cue_requests(engine);
}

}  // namespace

int audio_callback_prepare(EngineState* engine, int32_t buffer_frames) {
  callback_engine = engine;
  max_frames = 2 * buffer_frames;
  free(scratch);
  scratch = static_cast<float*>(calloc(static_cast<size_t>(max_frames > 0 ? max_frames : 1) * 2,
                                       sizeof(float)));
  if (!scratch) {
    max_frames = 0;
    return -1;
  }
  return 0;
}

const float* audio_scratch() { return scratch; }

void audio_device_free_scratch() {
  free(scratch);
  scratch = nullptr;
  max_frames = 0;
  callback_engine = nullptr;
}

int32_t audio_max_frames() { return max_frames; }

void audio_convert(const float* samples, int16_t* out, int count) {
  // Plain rule: out[i] = wav_pcm16(samples[i]). Eight samples a step, each lane doing its steps.
  const int eights = count < 0 ? 0 : count & ~7;
  const F32X4 one = splat(1.0f);
  for (int i = 0; i < eights; i += 8) {
    F32X4 v[2] = {load4(samples + i), load4(samples + i + 4)};
    I32X4 whole[2];
    for (int h = 0; h < 2; ++h) {
      const I32X4 number = v[h] == v[h];
      v[h] = (F32X4)((I32X4)v[h] & number);  // NaN to 0
      // With NaN gone these are the rule's clamps, in the min/max form.
      v[h] = max_lanes(min_lanes(v[h], one), -one);
      whole[h] = __builtin_convertvector(v[h] * 32767.0f, I32X4);
    }
#if defined(__SSE2__)
    // Every value lies within +-32767, so the saturating pack only narrows.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(reinterpret_cast<__m128i>(whole[0]),
                                     reinterpret_cast<__m128i>(whole[1])));
#else
    for (int h = 0; h < 2; ++h) {
      using I16X4 = int16_t __attribute__((vector_size(8)));
      const I16X4 narrow = __builtin_convertvector(whole[h], I16X4);
      __builtin_memcpy(out + i + 4 * h, &narrow, sizeof narrow);
    }
#endif
  }
  for (int i = eights; i < count; ++i) out[i] = wav_pcm16(samples[i]);
}

void engine_render_block(EngineState& engine, float* out, int n) {
  float mix_left[BLOCK_FRAMES];
  float mix_right[BLOCK_FRAMES];
  float cue_bus[BLOCK_FRAMES * 2];
  float rate[BLOCK_FRAMES];
  memset(mix_left, 0, sizeof(float) * n);
  memset(mix_right, 0, sizeof(float) * n);
  memset(cue_bus, 0, sizeof(float) * 2 * n);

  take_requests(engine);
  notes_take(engine, n);
  engine_crossfade(engine, n);
  engine_gate_ramp(engine, n);
  scheduler_advance(engine, rate, n);
  scheduler_schedule(engine, n);
  grains_render(engine, rate, mix_left, mix_right, n);
  effects_update_tape(engine);
  const float fade = engine.sample_fade * engine_mix_trim(engine);
  for (int i = 0; i < n; ++i) {
    mix_left[i] *= fade;
    mix_right[i] *= fade;
  }
  cues_render(engine, mix_left, mix_right, cue_bus, n);
  const EffectsBlock block = effects_prepare(engine);
  effects_render(engine, block, mix_left, mix_right, out, n);
  effects_flush(engine);
  // A take hears the limited mix before the cue bus joins it: no clicks or drops in it.
  take_ring_push(take_ring(), out, n);
  engine_meter(engine, out, cue_bus, n);
}

void audio_callback(void* userdata, uint8_t* stream, int len) {
  (void)userdata;
  const int32_t frames = static_cast<int32_t>(len) / 4;
  if (frames > max_frames || !scratch || !callback_engine) {
    // Oversized (or nothing to render with): silence, and the engine does not advance.
    if (len > 0) memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  if (!float_mode_set) {
    set_flush_to_zero();
    float_mode_set = true;
  }
  if (len < 4) return;

  EngineState& engine = *callback_engine;
  float* at = scratch;
  int remaining = frames;
  while (remaining > 0) {
    const int n = remaining < BLOCK_FRAMES ? remaining : BLOCK_FRAMES;
    engine_render_block(engine, at, n);
    at += 2 * n;
    remaining -= n;
  }
  audio_convert(scratch, reinterpret_cast<int16_t*>(stream), 2 * frames);
}
