#include "engine/cues.h"

#include <cmath>

namespace {

constexpr float SAMPLE_RATE = 44100.0f;

struct CueShape {
  float amplitude;
  int32_t frames;       // duration in frames
  float seconds;        // duration the decay is scaled to
  float start_hz;       // pitch glide start (0: the voice's own frequency)
  float end_ratio;      // glide end / start
  float glide_seconds;
  int32_t square;       // 1 square, 0 triangle
};

const CueShape CUE_SHAPES[3] = {
    {0.07f, 1146, 0.026f, 980.0f, 0.24489796f, 0.022f, 1},
    {0.18f, 4410, 0.1f, 220.0f, 0.25f, 0.09f, 0},
    {0.12f, 10584, 0.24f, 0.0f, 1.0f, 0.0f, 0},
};

constexpr float CHIME_HZ[4] = {523.25f, 659.25f, 783.99f, 1046.5f};
constexpr int32_t CHIME_DELAY[4] = {0, 1411, 2822, 4233};

CueVoice* free_voice(EngineState& engine) {
  for (int v = 0; v < CUE_VOICES; ++v) {
    if (!engine.cues[v].active) return &engine.cues[v];
  }
  return nullptr;
}

void start_voice(CueVoice& voice, int kind, int32_t delay, float frequency, float amplitude) {
  voice.active = 1;
  voice.kind = kind;
  voice.age = 0;
  voice.delay = delay;
  voice.phase = 0.0f;
  voice.frequency = frequency;
  voice.amplitude = amplitude;
}

}  // namespace

void cue_start(EngineState& engine, int kind) {
  if (kind < CUE_CLICK || kind > CUE_CHIME) return;
  // Silenced cues start no voice at all, so the output is that of a run without them.
  const float level = engine.cue_level;
  if (!(level > 0.0f)) return;
  float amplitude = CUE_SHAPES[kind].amplitude;
  // At full level nothing is multiplied, so the cues keep every bit.
  if (level < 1.0f) amplitude *= level;
  if (kind != CUE_CHIME) {
    CueVoice* voice = free_voice(engine);
    if (voice) start_voice(*voice, kind, 0, 0.0f, amplitude);
    return;
  }
  for (int note = 0; note < 4; ++note) {
    CueVoice* voice = free_voice(engine);
    if (!voice) return;  // this note and the ones after it are dropped
    start_voice(*voice, CUE_CHIME, CHIME_DELAY[note], CHIME_HZ[note], amplitude);
  }
}

void cue_requests(EngineState& engine) {
  for (int kind = 0; kind < 3; ++kind) {
    while (engine.cue_seen[kind] != engine.cue_counts[kind]) {
      engine.cue_seen[kind] += 1;
      cue_start(engine, kind);
    }
  }
}

void cues_render(EngineState& engine, float* mix_left, float* mix_right, float* cue_bus, int n) {
  for (int v = 0; v < CUE_VOICES; ++v) {
    CueVoice& voice = engine.cues[v];
    if (!voice.active || voice.kind < 0 || voice.kind > 2) continue;
    const CueShape& shape = CUE_SHAPES[voice.kind];
    const int chime = voice.kind == CUE_CHIME;
    int32_t age = voice.age;
    int32_t delay = voice.delay;
    float phase = voice.phase;
    const float amplitude = voice.amplitude;

    // Decay and pitch glide are exponentials of the age: evaluated once here,
    // then stepped by a constant factor per frame.
    const float decay_rate = -6.9f / (SAMPLE_RATE * shape.seconds);
    float decay = expf(decay_rate * static_cast<float>(age));
    const float decay_step = expf(decay_rate);
    float frequency = voice.frequency;
    float glide_step = 1.0f;
    float glide_end = frequency;
    float glide_frames = 0.0f;
    if (!chime) {
      glide_frames = shape.glide_seconds * SAMPLE_RATE;
      const float log_ratio = logf(shape.end_ratio);
      float x = static_cast<float>(age) / glide_frames;
      if (x > 1.0f) x = 1.0f;
      glide_end = shape.start_hz * shape.end_ratio;
      frequency = shape.start_hz * expf(log_ratio * x);
      glide_step = expf(log_ratio / glide_frames);
    }

    int active = 1;
    for (int i = 0; i < n; ++i) {
      if (delay >= 1) {
        delay -= 1;
        continue;
      }
      float wave;
      if (shape.square) {
        wave = phase < 0.5f ? 1.0f : -1.0f;
      } else {
        wave = fabsf(phase - 0.5f) * 4.0f - 1.0f;
      }
      const float attack = age < 40 ? static_cast<float>(age) / 40.0f : 1.0f;
      const float s = wave * attack * decay * amplitude;
      if (chime) {
        mix_left[i] += s;
        mix_right[i] += s;
      } else {
        cue_bus[2 * i] += s;
        cue_bus[2 * i + 1] += s;
      }
      phase += frequency / SAMPLE_RATE;
      if (phase >= 1.0f) phase -= 1.0f;
      age += 1;
      decay *= decay_step;
      if (!chime) {
        frequency = static_cast<float>(age) < glide_frames ? frequency * glide_step : glide_end;
      }
      if (age >= shape.frames) {
        active = 0;
        break;
      }
    }
    voice.age = age;
    voice.delay = delay;
    voice.phase = phase;
    voice.active = active;
  }
}
