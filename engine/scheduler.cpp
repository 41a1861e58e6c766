#include "engine/scheduler.h"

#include <cmath>

#include "engine/grains.h"
#include "engine/notes.h"

namespace {

constexpr int32_t DIVISIONS[6] = {1, 2, 3, 4, 6, 8};
constexpr float TWO_PI = 6.2831855f;
constexpr float LFO_WRAP = 628.31854f;  // 100 turns: 0.7 and 1.3 times it stay whole turns too
constexpr float BURST_SPACING = 1234.8f;  // 28 ms in frames

constexpr float WOW_STEP = 7.836173e-05f;      // 0.55 Hz
constexpr float FLUTTER_STEP = 0.0009688359f;  // 6.8 Hz

// cos(j d) and sin(j d) for the frames j of a block: the sines of a block
// follow from the two at its first frame by the angle-sum rule, so a block
// costs two sinf and two cosf however long it is. Built at compile time by
// rotation in double from short series for cos d and sin d (plain arithmetic,
// the same bits on every processor).
struct Turn {
  float cos_at[BLOCK_FRAMES];
  float sin_at[BLOCK_FRAMES];
};

constexpr Turn make_turn(float step) {
  const double d = step;
  const double d2 = d * d;
  const double c1 = 1.0 - d2 / 2.0 + d2 * d2 / 24.0 - d2 * d2 * d2 / 720.0;
  const double s1 = d - d * d2 / 6.0 + d * d2 * d2 / 120.0 - d * d2 * d2 * d2 / 5040.0;
  Turn t{};
  double c = 1.0, s = 0.0;
  for (int j = 0; j < BLOCK_FRAMES; ++j) {
    t.cos_at[j] = static_cast<float>(c);
    t.sin_at[j] = static_cast<float>(s);
    const double next_c = c * c1 - s * s1;
    s = s * c1 + c * s1;
    c = next_c;
  }
  return t;
}

constexpr Turn WOW_TURN = make_turn(WOW_STEP);
constexpr Turn FLUTTER_TURN = make_turn(FLUTTER_STEP);

bool gate_open(const EngineState& engine) {
  return engine.current_sample && engine.gate_level > 0.002f;
}

}  // namespace

double pulse_tempo(float speed) {
  double tempo = static_cast<double>(speed) * 120.0;
  if (tempo < 40.0) tempo = 40.0;
  if (tempo > 240.0) tempo = 240.0;
  return tempo;
}

int32_t pulse_step_division(double grains_per_beat) {
  // Distances that differ only by rounding count as a tie, so a wanted value
  // exactly between two divisions keeps the smaller one whatever the last bit says.
  constexpr double TIE = 1e-12;
  int32_t best = DIVISIONS[0];
  // Zero grains per beat gives infinite distances and a negative count gives NaN; neither passes
  // the test in the loop, so both return division 1.
  double best_distance = fmin(fabs(log(DIVISIONS[0] / grains_per_beat)), 1e9);
  for (int i = 1; i < 6; ++i) {
    const double distance = fabs(log(DIVISIONS[i] / grains_per_beat));
    // On the log scale the border between 2 and 3 is sqrt(6) = 2.449, so a wanted 2.5 picks 3.
    if (distance < best_distance - TIE) {
      best = DIVISIONS[i];
      best_distance = distance;
    }
  }
  return best;
}

// Mutates the pattern in place: a step whose draws miss keeps its old offset or pitch. A higher
// jitter changes more steps at a time.
void pulse_regenerate_pattern(EngineState& engine) {
  const float jitter = engine.param_values[PARAM_JITTER];
  uint32_t x = engine.rng_state;
  for (int j = 0; j < 8; ++j) {
    x = rng_next(x);
    if (rng_uniform(x) < 0.25f * jitter) {
      x = rng_next(x);
      engine.pattern_offset[j] = 2.0f * rng_uniform(x) - 1.0f;
    }
    x = rng_next(x);
    const float b = rng_uniform(x);
    x = rng_next(x);
    const float c = rng_uniform(x);
    if (b < 0.3f * jitter) {
      engine.pattern_pitch[j] = c < 0.5f ? 12.0f : (c < 0.8f ? 7.0f : 0.0f);
    } else if (c < 0.5f) {
      engine.pattern_pitch[j] = 0.0f;
    }
  }
  engine.rng_state = x;
}

void scheduler_play_head(EngineState& engine, int n) {
  double head;
  if (engine.freeze_on) {
    // Taken once, on the first frozen block, while play_head still holds the previous block's
    // value. The orbit stands still during the freeze and goes on from there afterwards.
    if (!engine.freeze_seen) engine.frozen_head = engine.play_head;
    engine.freeze_seen = engine.freeze_on;
    head = engine.frozen_head;
  } else {
    engine.freeze_seen = 0;
    const SampleBuffer* sample = engine.current_sample;
    if (sample && sample->frame_count > 0) {
      // The phase is a fraction of the sound: 441 frames at speed 1 move a 44100-frame sound at
      // 44.1 kHz by 0.01.
      engine.orbit_phase += (sample->sample_rate / 44100.0) *
                            (static_cast<double>(engine.param_values[PARAM_SPEED]) * n) /
                            static_cast<double>(sample->frame_count);
    }
    engine.orbit_phase -= floor(engine.orbit_phase);
    // PARAM_PHASE is added to a copy, so holding it at a value shifts the head without piling up
    // in orbit_phase.
    head = engine.orbit_phase + static_cast<double>(engine.param_values[PARAM_PHASE]);
    head -= floor(head);
  }
  engine.play_head = head;
}

void scheduler_modulation(EngineState& engine, int n) {
  const float dt = static_cast<float>(n) / 44100.0f;
  engine.lfo_phase[0] += 0.43982297f * dt;  // 0.07 Hz
  if (engine.lfo_phase[0] > LFO_WRAP) engine.lfo_phase[0] -= LFO_WRAP;
  engine.lfo_phase[1] += 0.5654867f * dt;  // 0.09 Hz
  if (engine.lfo_phase[1] > TWO_PI) engine.lfo_phase[1] -= TWO_PI;
}

void scheduler_rate_factors(EngineState& engine, float* rate, int n) {
  if (engine.scene_index != SCENE_TAPE) {
    for (int i = 0; i < n; ++i) rate[i] = 1.0f;
    return;
  }
  if (n > BLOCK_FRAMES) n = BLOCK_FRAMES;
  const float dt = static_cast<float>(n) / 44100.0f;
  engine.wow_timer -= dt;
  if (engine.wow_timer <= 0.0f) {
    const uint32_t x = rng_next(engine.rng_state);
    engine.rng_state = x;
    engine.wow_target = 2.0f * rng_uniform(x) - 1.0f;
    engine.wow_timer = 0.4f;
  }
  const float depth = 0.3f + 0.7f * engine.param_values[PARAM_DRIFT];
  const float target = engine.wow_target;
  float wow = engine.wow_phase[0];
  float flutter = engine.wow_phase[1];
  float noise = engine.wow_noise;
  float wow_first = 0.0f, flutter_first = 0.0f;
  // The phases and the noise frame by frame; rate holds the noise until the
  // factors are made.
  for (int i = 0; i < n; ++i) {
    wow += WOW_STEP;
    if (wow > TWO_PI) wow -= TWO_PI;
    flutter += FLUTTER_STEP;
    if (flutter > TWO_PI) flutter -= TWO_PI;
    noise += (target - noise) * 5e-05f;
    rate[i] = noise;
    if (i == 0) {
      wow_first = wow;
      flutter_first = flutter;
    }
  }
  engine.wow_phase[0] = wow;
  engine.wow_phase[1] = flutter;
  engine.wow_noise = noise;
  if (n <= 0) return;
  // Frame j's sines are those of the first frame's phases plus j steps.
  const float ws = sinf(wow_first), wc = cosf(wow_first);
  const float fs = sinf(flutter_first), fc = cosf(flutter_first);
  for (int i = 0; i < n; ++i) {
    const float wow_sin = ws * WOW_TURN.cos_at[i] + wc * WOW_TURN.sin_at[i];
    const float flutter_sin = fs * FLUTTER_TURN.cos_at[i] + fc * FLUTTER_TURN.sin_at[i];
    rate[i] = 1.0f + depth * (0.009f * wow_sin + 0.0018f * flutter_sin + 0.004f * rate[i]);
  }
}

void scheduler_advance(EngineState& engine, float* rate, int n) {
  scheduler_play_head(engine, n);
  scheduler_modulation(engine, n);
  scheduler_rate_factors(engine, rate, n);
}

double scheduler_grain_interval(EngineState& engine) {
  const float* p = engine.param_values;
  const float jitter = p[PARAM_JITTER];
  float density = p[PARAM_DENSITY];
  double u;
  const uint32_t x = rng_next(engine.rng_state);
  engine.rng_state = x;
  if (engine.scene_index == SCENE_DUST) {
    u = -log(static_cast<double>(rng_uniform(x)) + 0.0001);
  } else {
    if (engine.scene_index == SCENE_BLOOM) {
      density *= 1.0f + 0.5f * p[PARAM_DRIFT] * sinf(engine.lfo_phase[1]);
    }
    u = 1.0 - 0.45 * jitter + 0.9 * jitter * static_cast<double>(rng_uniform(x));
  }
  return u * 44100.0 / fmax(static_cast<double>(density), 0.5);
}

void scheduler_clock(EngineState& engine, int n) {
  const float* p = engine.param_values;
  const bool open = gate_open(engine);

  if (engine.scene_index == SCENE_PULSE) {
    // The step clock runs with or without a sound, so the pattern keeps evolving.
    if (engine.clock_paused) return;  // a MIDI stop holds the steps where they are
    const double tempo = notes_pulse_tempo(engine);
    const double wanted = static_cast<double>(p[PARAM_DENSITY]) * 60.0 / tempo;
    engine.step_division = pulse_step_division(wanted);
    const double step = 2646000.0 / (tempo * engine.step_division);
    if (engine.step_countdown > step) engine.step_countdown = step;
    // Counted down in a local: the frames between steps then cost a subtraction
    // and a test each, with no store back to the engine.
    double countdown = engine.step_countdown;
    for (int i = 0; i < n; ++i) {
      countdown -= 1.0;
      if (countdown > 0.0) continue;
      countdown += step;
      const uint64_t s = engine.step_counter;
      engine.step_counter += 1;
      if (s % 8 == 0) pulse_regenerate_pattern(engine);
      if (open) spawn_grain(engine, i, static_cast<int64_t>(s), 0);
      notes_step(engine, i, static_cast<int64_t>(s));
    }
    engine.step_countdown = countdown;
    return;
  }

  if (!open) {
    // Held at 1 so the first grain comes at once when the gate opens.
    if (engine.grain_countdown > 1.0) engine.grain_countdown = 1.0;
    return;
  }

  double countdown = engine.grain_countdown;
  for (int i = 0; i < n; ++i) {
    countdown -= 1.0;
    if (countdown > 0.0) continue;
    spawn_grain(engine, i, -1, 0);
    countdown += scheduler_grain_interval(engine);
    if (countdown < 1.0) countdown = 1.0;
  }
  engine.grain_countdown = countdown;
}

void scheduler_bursts(EngineState& engine, int n) {
  if (!engine.current_sample) return;  // pending bursts wait for a sound
  while (engine.burst_pending > 0) {
    // burst_timer counts from the start of the block. With n = 512, a timer of 1234.8 passes two
    // blocks and fires at frame 210 of the third.
    if (engine.burst_timer >= static_cast<float>(n)) {
      engine.burst_timer -= static_cast<float>(n);
      break;
    }
    spawn_grain(engine, static_cast<int>(engine.burst_timer), -1, 1);
    engine.burst_timer += BURST_SPACING;
    engine.burst_pending -= 1;
  }
  if (engine.burst_pending == 0) engine.burst_timer = 0.0f;
}

void scheduler_schedule(EngineState& engine, int n) {
  scheduler_clock(engine, n);
  notes_schedule(engine, n);
  scheduler_bursts(engine, n);
}
