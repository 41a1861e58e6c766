#include "engine/engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/grains.h"
#include "engine/lanes.h"
#include "engine/scheduler.h"

namespace {

constexpr float START_PATTERN_OFFSET[8] = {-0.36681294f, 0.75141394f, -0.033399701f,
                                           -0.98816967f, 0.79844439f, 0.94951844f,
                                           0.45425904f,  0.97643816f};
constexpr int32_t COMB_LENGTHS[COMB_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                              1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr int32_t ALLPASS_LENGTHS[ALLPASS_COUNT] = {556, 441, 341, 225, 579, 464, 364, 248};
// Echo times of scenes CLOUD, DUST, TAPE, BLOOM, PULSE (tempo-locked, unused here), DRIFT.
constexpr float SCENE_ECHO_MS[SCENE_COUNT] = {375.0f, 290.0f, 330.0f, 450.0f, 0.0f, 600.0f};

void hook_nothing() {}

}  // namespace

// Found with tools/levels.py --suggest, in two rounds from all trims 1, with
// the bank sounds at their gains: each scene's mean level over the fourteen
// bank sounds brought to -18 dBFS (RMS after the first second of a 6 s render).
const float SCENE_TRIMS[SCENE_COUNT] = {
    1.548817f,   // CLOUD, +3.8 dB
    4.786301f,   // DUST, +13.6 dB
    0.8413951f,  // TAPE, -1.5 dB
    1.148154f,   // BLOOM, +1.2 dB
    2.660725f,   // PULSE, +8.5 dB
    1.603245f,   // DRIFT, +4.1 dB
};

EngineState* engine_create() {
  auto* engine = static_cast<EngineState*>(calloc(1, sizeof(EngineState)));
  if (!engine) return nullptr;
  grain_windows_build();

  for (int i = 0; i < PARAM_COUNT; ++i) {
    engine->param_values[i] = PARAM_INFO[i].default_value;
    engine->smoothed[i] = PARAM_INFO[i].default_value;
  }
  engine->echo_ms = 280.0f;
  engine->sample_fade = 1.0f;
  memcpy(engine->scene_trims, SCENE_TRIMS, sizeof SCENE_TRIMS);
  engine->mix_trim = SCENE_TRIMS[SCENE_CLOUD];
  engine->cue_level = 1.0f;
  engine->grain_countdown = 1.0;
  engine->step_countdown = 1.0;
  engine->step_division = 4;
  memcpy(engine->pattern_offset, START_PATTERN_OFFSET, sizeof START_PATTERN_OFFSET);
  engine->orbit_phase = 0.175;
  engine->play_head = 0.175;
  engine->rng_state = 0xFCFBEDBFu;
  for (int i = 0; i < COMB_COUNT; ++i) engine->combs[i].length = COMB_LENGTHS[i];
  for (int i = 0; i < ALLPASS_COUNT; ++i) engine->allpasses[i].length = ALLPASS_LENGTHS[i];
  engine->echo_delay = 12348.0f;  // 280 ms
  return engine;
}

void engine_destroy(EngineState* engine) {
  if (!engine) return;
  sample_buffer_free(engine->current_sample);
  sample_buffer_free(engine->pending_sample);
  sample_buffer_free(engine->retired_sample);
  free(engine);
}

void engine_exchange(EngineState* engine, void (*lock)(), void (*unlock)(), const EngineInput& input,
                     EngineSnapshot& snap) {
  if (!engine) return;
  if (!lock) lock = hook_nothing;
  if (!unlock) unlock = hook_nothing;
  const float* values = input.params.values;

  lock();
  // MIDI clock, while it runs, sets PULSE's tempo and with it the echo.
  const double tempo = engine->clock_tempo > 0.0 ? engine->clock_tempo : pulse_tempo(values[PARAM_SPEED]);
  memcpy(engine->param_values, values, sizeof engine->param_values);
  engine->scene_index = input.scene;
  engine->freeze_on = input.freeze;
  snap.frozen = input.freeze;
  engine->gate_on = input.gate;
  if (input.scene == SCENE_PULSE) {
    engine->echo_ms = static_cast<float>(60000.0 / tempo * 0.75);  // a dotted eighth
  } else if (input.scene >= 0 && input.scene < SCENE_COUNT) {
    engine->echo_ms = SCENE_ECHO_MS[input.scene];
  }
  engine->burst_count = input.burst_count;
  memcpy(engine->cue_counts, input.cue_counts, sizeof engine->cue_counts);

  SampleBuffer* retired = engine->retired_sample;
  engine->retired_sample = nullptr;

  int32_t count = 0;
  const SampleBuffer* sample = engine->current_sample;
  if (sample) {
    const double frames = sample->frame_count;
    for (const GrainVoice& voice : engine->voices) {
      if (!voice.active) continue;
      GrainSnapshot& g = snap.grains[count++];
      g.position = static_cast<float>(voice.position / frames);
      g.pan = voice.pan;
      g.pitch = voice.pitch;
      if (voice.length < 1) {
        g.level = 0.0f;
      } else {
        double k = floor(static_cast<double>(voice.age) * 2048.0 / voice.length);
        if (k > 2048.0) k = 2048.0;
        if (k < 0.0) k = 0.0;
        g.level = GrainWindows[voice.window][static_cast<int>(k)] * voice.amplitude;
      }
      g.span = static_cast<float>(voice.increment * voice.length / frames);
      g.burst = voice.burst;
    }
  }
  snap.grain_count = count;
  snap.play_head = static_cast<float>(engine->play_head);
  snap.out_level = engine->out_level;
  snap.gate_level = engine->gate_level;
  snap.active_voices = engine->active_voices;
  snap.clock_tempo = static_cast<float>(engine->clock_tempo);

  // The ring is read from the oldest frame on; the count wraps as unsigned, and
  // 2^32 is a multiple of the ring size, so the order survives the wrap.
  const uint32_t oldest = static_cast<uint32_t>(engine->scope_write) % SCOPE_RING_FRAMES;
  const uint32_t tail = SCOPE_RING_FRAMES - oldest;
  // Row pointers taken from the flat start: when oldest is 0, row `tail` is one past the end.
  float* const rows = &snap.scope_frames[0][0];
  memcpy(rows, &engine->scope_ring[oldest * 2], tail * 2 * sizeof(float));
  memcpy(rows + tail * 2, &engine->scope_ring[0], oldest * 2 * sizeof(float));
  unlock();

  // Freed outside the lock so the callback never waits on the allocator.
  sample_buffer_free(retired);
}

void engine_offer_sample(EngineState* engine, void (*lock)(), void (*unlock)(), SampleBuffer* buffer) {
  if (!buffer) return;
  if (!engine) {
    sample_buffer_free(buffer);  // nobody to hand it to; ownership passed all the same
    return;
  }
  if (!lock) lock = hook_nothing;
  if (!unlock) unlock = hook_nothing;
  SampleBuffer* displaced = nullptr;
  lock();
  if (!engine->current_sample) {
    engine->current_sample = buffer;
  } else {
    // A sound still waiting for its swap is replaced without ever being heard.
    displaced = engine->pending_sample;
    engine->pending_sample = buffer;
  }
  unlock();
  // Freeing a long sound takes milliseconds: never while the callback waits on the lock.
  sample_buffer_free(displaced);
}

void engine_crossfade(EngineState& engine, int n) {
  if (!engine.pending_sample || engine.retired_sample) {
    if (engine.sample_fade < 1.0f) {
      engine.sample_fade = fminf(engine.sample_fade + static_cast<float>(n) / 882.0f, 1.0f);
    }
    return;
  }
  engine.sample_fade -= static_cast<float>(n) / 1102.5f;
  if (engine.sample_fade <= 0.0f) {
    engine.retired_sample = engine.current_sample;
    engine.current_sample = engine.pending_sample;
    engine.pending_sample = nullptr;
    for (GrainVoice& voice : engine.voices) voice.active = 0;
    engine.sample_fade = 0.0f;
  }
}

void engine_gate_ramp(EngineState& engine, int n) {
  if (engine.gate_on) {
    engine.gate_level = fminf(engine.gate_level + static_cast<float>(n) / 1323.0f, 1.0f);
  } else {
    engine.gate_level = fmaxf(engine.gate_level - static_cast<float>(n) / 52920.0f, 0.0f);
  }
}

void engine_meter(EngineState& engine, float* frames, const float* cue_bus, int n) {
  if (n <= 0) return;
  float* ring = engine.scope_ring;
  const uint32_t write = static_cast<uint32_t>(engine.scope_write);
  float sum = 0.0f;
  int i = 0;
  // Two frames a vector while the ring does not wrap; the squares pair up per
  // frame and join the sum one frame at a time, in frame order.
  using MeterF32X4 = float __attribute__((vector_size(16)));
  const int straight = static_cast<int>(SCOPE_RING_FRAMES - write % SCOPE_RING_FRAMES);
  const int pairs = (n < straight ? n : straight) & ~1;
  float* const base = ring + 2 * (write % SCOPE_RING_FRAMES);
  for (; i < pairs; i += 2) {
    MeterF32X4 a, b;
    __builtin_memcpy(&a, frames + 2 * i, sizeof a);
    __builtin_memcpy(&b, cue_bus + 2 * i, sizeof b);
    const MeterF32X4 v = a + b;
    __builtin_memcpy(frames + 2 * i, &v, sizeof v);
    __builtin_memcpy(base + 2 * i, &v, sizeof v);
    const MeterF32X4 sq = v * v;
    const MeterF32X4 pair = sq + shuffle4<1, 0, 3, 2>(sq, sq);
    sum += pair[0];
    sum += pair[2];
  }
  for (; i < n; ++i) {
    const float l = frames[2 * i] + cue_bus[2 * i];
    const float r = frames[2 * i + 1] + cue_bus[2 * i + 1];
    frames[2 * i] = l;
    frames[2 * i + 1] = r;
    const uint32_t at = (write + static_cast<uint32_t>(i)) % SCOPE_RING_FRAMES;
    ring[2 * at] = l;
    ring[2 * at + 1] = r;
    sum += l * l + r * r;
  }
  // A plain int32 count would overflow after 13.5 hours of audio.
  engine.scope_write = static_cast<int32_t>(write + static_cast<uint32_t>(n));
  engine.out_level = 0.9f * engine.out_level + 0.1f * sqrtf(sum / (2.0f * n));
}

float engine_mix_trim(EngineState& engine) {
  const int scene = engine.scene_index;
  const float target = scene >= 0 && scene < SCENE_COUNT ? engine.scene_trims[scene] : 1.0f;
  // As smooth as the tape drive's arrival: a scene change does not click.
  engine.mix_trim += (target - engine.mix_trim) * 0.1f;
  return engine.mix_trim;
}
