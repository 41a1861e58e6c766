#include "engine/effects.h"

#include <cmath>

#include "engine/reverb.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr float SAMPLE_RATE = 44100.0f;
constexpr int ECHO_MASK = ECHO_LINE_FRAMES - 1;
constexpr float FLUSH_LEVEL = 1e-20f;

inline float flush_small(float v) { return fabsf(v) < FLUSH_LEVEL ? 0.0f : v; }

}  // namespace

float softclip(float x) {
  if (x > 3.0f) x = 3.0f;
  if (x < -3.0f) x = -3.0f;
  const float x2 = x * x;
  return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

void svf_coefficients(float cutoff, float k, float& a1, float& a2, float& a3) {
  const float g = tanf(PI * cutoff / SAMPLE_RATE);
  a1 = 1.0f / (1.0f + g * (g + k));
  a2 = g * a1;
  a3 = g * a2;
}

void effects_update_tape(EngineState& engine) {
  const float target = engine.scene_index == SCENE_TAPE ? 1.0f : 0.0f;
  engine.tape_amount += (target - engine.tape_amount) * 0.1f;
}

EffectsBlock effects_prepare(EngineState& engine) {
  for (int p = 0; p < PARAM_COUNT; ++p) {
    const float target = engine.param_values[p];
    const float before = engine.smoothed[p];
    const float after = before + (target - before) * 0.2f;
    // Float steps stall a few units short of the target, which would leave a
    // knob at its end (32-BIT 1, say) a hair away from its end value.
    engine.smoothed[p] = after == before ? target : after;
  }
  const float* s = engine.smoothed;
  EffectsBlock b{};

  const float filter = s[PARAM_FILTER];
  b.filter_k = 1.0f / (0.707f + 8.0f * s[PARAM_RESO]);
  svf_coefficients(200.0f + 7800.0f * filter * filter, b.filter_k, b.filter_a1, b.filter_a2,
                   b.filter_a3);

  const float drive = s[PARAM_DRIVE];
  b.drive = 1.0f + 7.0f * drive * drive + (0.5f + 2.0f * s[PARAM_DRIFT]) * engine.tape_amount;
  b.makeup = 1.0f / sqrtf(b.drive);

  const float reduce = s[PARAM_BITS];
  const float bits = 32.0f - 20.0f * reduce;
  b.levels = bits < 24.0f ? exp2f(bits - 1.0f) : 0.0f;
  b.hold = static_cast<int32_t>(3.0f * reduce * reduce);
  b.reducer_on = (b.levels > 0.0f || b.hold > 0) ? 1 : 0;

  b.echo_target = engine.echo_ms * SAMPLE_RATE / 1000.0f;
  b.echo_feedback = 0.15f + 0.62f * s[PARAM_ECHO];
  b.echo_level = 0.85f * s[PARAM_ECHO];

  float decay = (s[PARAM_DECAY] - 0.1f) / 0.9f;
  if (decay < 0.0f) decay = 0.0f;
  if (decay > 1.0f) decay = 1.0f;
  b.room = 0.7f + 0.28f * decay;
  b.damp = 0.55f - 0.2f * s[PARAM_DIFFUSE];
  b.diffusion = 0.35f + 0.25f * s[PARAM_DIFFUSE];
  b.shimmer = s[PARAM_SHIMMER];

  const float reverb = s[PARAM_REVERB];
  const float shimmer_floor = 0.6f * s[PARAM_SHIMMER];
  b.wet = 2.7f * (reverb > shimmer_floor ? reverb : shimmer_floor);
  b.dry = 1.0f - 0.35f * reverb;
  b.same = 0.5f + 0.5f * s[PARAM_WIDTH];
  b.cross = 0.5f - 0.5f * s[PARAM_WIDTH];

  const float tone = s[PARAM_TONE];
  const float q = powf(fabsf(tone), 1.5f);
  b.tone_k = 1.0f / (0.707f + 1.1f * q);
  const float closing = tone < 0.0f ? -tone : 0.0f;
  const float raising = tone > 0.0f ? tone : 0.0f;
  svf_coefficients(16000.0f * powf(0.01875f, closing), b.tone_k, b.tone_low_a1, b.tone_low_a2,
                   b.tone_low_a3);
  svf_coefficients(20.0f * powf(150.0f, raising), b.tone_k, b.tone_high_a1, b.tone_high_a2,
                   b.tone_high_a3);
  return b;
}

void effects_render(EngineState& engine, const EffectsBlock& block, const float* mix_left,
                    const float* mix_right, float* out, int n) {
  const float fa1 = block.filter_a1, fa2 = block.filter_a2, fa3 = block.filter_a3;
  const float drive = block.drive, makeup = block.makeup;
  const int32_t reducer_on = block.reducer_on;
  const float levels = block.levels;
  const int32_t hold = block.hold;
  const float echo_target = block.echo_target;
  const float feedback = block.echo_feedback, echo_level = block.echo_level;
  const float wet = block.wet, dry = block.dry, same = block.same, cross = block.cross;
  const float la1 = block.tone_low_a1, la2 = block.tone_low_a2, la3 = block.tone_low_a3;
  const float ha1 = block.tone_high_a1, ha2 = block.tone_high_a2, ha3 = block.tone_high_a3;
  const float tone_k = block.tone_k;

  float filter_state[4], tone_low[4], tone_high[4], dc[4];
  for (int j = 0; j < 4; ++j) {
    filter_state[j] = engine.filter_state[j];
    tone_low[j] = engine.tone_low_state[j];
    tone_high[j] = engine.tone_high_state[j];
    dc[j] = engine.dc_state[j];
  }
  float hold_left = engine.hold_values[0], hold_right = engine.hold_values[1];
  int32_t hold_counter = engine.hold_counter;
  float* const line_left = engine.echo_line_left;
  float* const line_right = engine.echo_line_right;
  int32_t echo_write = engine.echo_write;
  float echo_delay = engine.echo_delay;
  float feed_left = engine.echo_feed_left, feed_right = engine.echo_feed_right;
  float limiter_env = engine.limiter_env;

  for (int i = 0; i < n; ++i) {
    float band;
    float y_left = svf_frame(mix_left[i], filter_state, fa1, fa2, fa3, band);
    float y_right = svf_frame(mix_right[i], filter_state + 2, fa1, fa2, fa3, band);

    y_left = softclip(drive * y_left) * makeup;
    y_right = softclip(drive * y_right) * makeup;

    if (reducer_on) {
      if (hold_counter < 1) {
        if (levels > 0.0f) {
          y_left = reduce_sample(y_left, levels);
          y_right = reduce_sample(y_right, levels);
        }
        hold_left = y_left;
        hold_right = y_right;
        hold_counter = hold + 1;
      } else {
        y_left = hold_left;
        y_right = hold_right;
      }
      hold_counter -= 1;
    }

    echo_delay += (echo_target - echo_delay) * 0.0004f;
    const float p = static_cast<float>(echo_write) - echo_delay;
    int32_t p0 = static_cast<int32_t>(p);
    if (static_cast<float>(p0) > p) p0 -= 1;  // floor for negative positions
    const float w = p - static_cast<float>(p0);
    const int32_t i0 = p0 & ECHO_MASK;
    const int32_t i1 = (p0 + 1) & ECHO_MASK;
    const float e_left = line_left[i0] + (line_left[i1] - line_left[i0]) * w;
    const float e_right = line_right[i0] + (line_right[i1] - line_right[i0]) * w;
    feed_left += ((y_left + y_right) * 0.5f + feedback * e_right - feed_left) * 0.45f;
    feed_right += (feedback * e_left - feed_right) * 0.45f;
    feed_left = flush_small(feed_left);
    feed_right = flush_small(feed_right);
    y_left += echo_level * e_left;
    y_right += echo_level * e_right;
    line_left[echo_write] = feed_left;
    line_right[echo_write] = feed_right;

    float r_left, r_right;
    reverb_frame(engine, block, (y_left + y_right + engine.shimmer_out) * 0.015f, r_left, r_right);

    float left = dry * y_left + wet * (same * r_left + cross * r_right);
    float right = dry * y_right + wet * (same * r_right + cross * r_left);

    left = svf_frame(left, tone_low, la1, la2, la3, band);
    right = svf_frame(right, tone_low + 2, la1, la2, la3, band);
    float low = svf_frame(left, tone_high, ha1, ha2, ha3, band);
    left = (left - tone_k * band - low) * 0.85f;
    low = svf_frame(right, tone_high + 2, ha1, ha2, ha3, band);
    right = (right - tone_k * band - low) * 0.85f;

    left = dc_block(left, dc);
    right = dc_block(right, dc + 2);

    const float peak_left = fabsf(left), peak_right = fabsf(right);
    const float peak = peak_left > peak_right ? peak_left : peak_right;
    if (peak > limiter_env) {
      limiter_env = peak;
    } else {
      limiter_env = 0.99985f * limiter_env + (1.0f - 0.99985f) * peak;
    }
    const float gain = limiter_env > 0.9f ? 0.9f / limiter_env : 1.0f;

    out[2 * i] = softclip(1.1f * gain * left) / 1.1f;
    out[2 * i + 1] = softclip(1.1f * gain * right) / 1.1f;

    echo_write = (echo_write + 1) & ECHO_MASK;
  }

  for (int j = 0; j < 4; ++j) {
    engine.filter_state[j] = filter_state[j];
    engine.tone_low_state[j] = tone_low[j];
    engine.tone_high_state[j] = tone_high[j];
    engine.dc_state[j] = dc[j];
  }
  engine.hold_values[0] = hold_left;
  engine.hold_values[1] = hold_right;
  engine.hold_counter = hold_counter;
  engine.echo_write = echo_write;
  engine.echo_delay = echo_delay;
  engine.echo_feed_left = feed_left;
  engine.echo_feed_right = feed_right;
  engine.limiter_env = limiter_env;
}

void effects_flush(EngineState& engine) {
  for (int j = 0; j < 4; ++j) {
    engine.filter_state[j] = flush_small(engine.filter_state[j]);
    engine.tone_low_state[j] = flush_small(engine.tone_low_state[j]);
    engine.tone_high_state[j] = flush_small(engine.tone_high_state[j]);
  }
  engine.dc_state[1] = flush_small(engine.dc_state[1]);
  engine.dc_state[3] = flush_small(engine.dc_state[3]);
  // The envelope only decays towards silence; left alone it would sink into
  // denormals wherever flush-to-zero is not in force.
  engine.limiter_env = flush_small(engine.limiter_env);
}
