#if defined(__GNUC__) && !defined(__clang__)
// The block loops are element-wise across frames; vectorising them leaves
// every value's operations and their order as they are.
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif
#include "engine/effects.h"

#include <cmath>

#include "engine/lanes.h"
#include "engine/reverb.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr float SAMPLE_RATE = 44100.0f;
constexpr int ECHO_MASK = ECHO_LINE_FRAMES - 1;

// svf_frame on both sides at once, the same operations in the same order.
inline F32X4 svf_pair(F32X4 x, F32X4& ic1, F32X4& ic2, F32X4 a1, F32X4 a2, F32X4 a3,
                      F32X4& band) {
  const F32X4 d = x - ic2;
  band = a1 * ic1 + a2 * d;
  const F32X4 low = ic2 + a2 * ic1 + a3 * d;
  ic1 = 2.0f * band - ic1;
  ic2 = 2.0f * low - ic2;
  return low;
}

// The states after the tone filters: the DC blocker in lanes 2 and 3 (left,
// right) and the limiter's envelope.
struct ToneOut {
  F32X4 dc_in, dc_out;
  float limiter_env;
};

// DC blocker and limiter envelope for frame i, toned in lanes 2 and 3.
inline void tone_finish(ToneOut& s, F32X4 toned, float* left, float* right, float* gains, int i) {
  const F32X4 d = toned - s.dc_in + 0.995f * s.dc_out;
  s.dc_in = toned;
  s.dc_out = d;
  const float dl = d[2], dr = d[3];
  left[i] = dl;
  right[i] = dr;
  const float peak_left = fabsf(dl), peak_right = fabsf(dr);
  const float peak = peak_left > peak_right ? peak_left : peak_right;
  const float decayed = 0.99985f * s.limiter_env + (1.0f - 0.99985f) * peak;
  s.limiter_env = peak > s.limiter_env ? peak : decayed;
  gains[i] = s.limiter_env;
}

}  // namespace

void svf_coefficients(float cutoff, float k, float& a1, float& a2, float& a3) {
  // The argument is rounded to float first; the tangent in double, rounded once: x86-64's tanf
  // misses the correctly rounded float for about 1 % of arguments, which would make other sound
  // there than on ARM.
  const float angle = PI * cutoff / SAMPLE_RATE;
  const float g = static_cast<float>(tan(static_cast<double>(angle)));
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
  return effects_coefficients(engine.smoothed, engine.tape_amount, engine.echo_ms);
}

EffectsBlock effects_coefficients(const float* s, float tape_amount, float echo_ms) {
  EffectsBlock b{};

  const float filter = s[PARAM_FILTER];
  b.filter_k = 1.0f / (0.707f + 8.0f * s[PARAM_RESO]);
  svf_coefficients(200.0f + 7800.0f * filter * filter, b.filter_k, b.filter_a1, b.filter_a2,
                   b.filter_a3);

  const float drive = s[PARAM_DRIVE];
  b.drive = 1.0f + 7.0f * drive * drive + (0.5f + 2.0f * s[PARAM_DRIFT]) * tape_amount;
  b.makeup = 1.0f / sqrtf(b.drive);

  const float reduce = s[PARAM_BITS];
  const float bits = 32.0f - 20.0f * reduce;
  b.levels = bits < 24.0f ? exp2f(bits - 1.0f) : 0.0f;
  b.hold = static_cast<int32_t>(3.0f * reduce * reduce);
  b.reducer_on = (b.levels > 0.0f || b.hold > 0) ? 1 : 0;

  b.echo_target = echo_ms * SAMPLE_RATE / 1000.0f;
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

namespace {

// Up to a block of the chain. The per-frame recurrences (filters, hold,
// echo, limiter) run in their own loops and the stateless shaping between
// them runs over whole arrays, each value computed exactly as frame by frame.
void effects_stretch(EngineState& engine, const EffectsBlock& block, const float* mix_left,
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

  // Filter, drive, hold and echo frame by frame in one loop: the filter's and
  // the echo's recurrences are independent chains the processor overlaps.
  float y_left[BLOCK_FRAMES], y_right[BLOCK_FRAMES], sends[BLOCK_FRAMES];
  {
    F32X4 ic1 = {engine.filter_state[0], engine.filter_state[2], 0.0f, 0.0f};
    F32X4 ic2 = {engine.filter_state[1], engine.filter_state[3], 0.0f, 0.0f};
    const F32X4 a1 = splat(fa1), a2 = splat(fa2), a3 = splat(fa3);
    const F32X4 drives = splat(drive), makeups = splat(makeup);
    float hold_left = engine.hold_values[0], hold_right = engine.hold_values[1];
    int32_t hold_counter = engine.hold_counter;
    float* const line_left = engine.echo_line_left;
    float* const line_right = engine.echo_line_right;
    int32_t echo_write = engine.echo_write;
    float echo_delay = engine.echo_delay;
    float feed_left = engine.echo_feed_left, feed_right = engine.echo_feed_right;
    for (int i = 0; i < n; ++i) {
      F32X4 band;
      const F32X4 filtered =
          svf_pair(F32X4{mix_left[i], mix_right[i], 0.0f, 0.0f}, ic1, ic2, a1, a2, a3, band);
      const F32X4 driven = softclip4(drives * filtered) * makeups;
      float yl = driven[0], yr = driven[1];
      if (reducer_on) {
        if (hold_counter < 1) {
          if (levels > 0.0f) {
            yl = reduce_sample(yl, levels);
            yr = reduce_sample(yr, levels);
          }
          hold_left = yl;
          hold_right = yr;
          hold_counter = hold + 1;
        } else {
          yl = hold_left;
          yr = hold_right;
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
      feed_left += ((yl + yr) * 0.5f + feedback * e_right - feed_left) * 0.45f;
      feed_right += (feedback * e_left - feed_right) * 0.45f;
      feed_left = flush_small(feed_left);
      feed_right = flush_small(feed_right);
      const float l = yl + echo_level * e_left;
      const float r = yr + echo_level * e_right;
      y_left[i] = l;
      y_right[i] = r;
      sends[i] = l + r;
      line_left[echo_write] = feed_left;
      line_right[echo_write] = feed_right;
      echo_write = (echo_write + 1) & ECHO_MASK;
    }
    engine.filter_state[0] = ic1[0];
    engine.filter_state[1] = ic2[0];
    engine.filter_state[2] = ic1[1];
    engine.filter_state[3] = ic2[1];
    engine.hold_values[0] = hold_left;
    engine.hold_values[1] = hold_right;
    engine.hold_counter = hold_counter;
    engine.echo_write = echo_write;
    engine.echo_delay = echo_delay;
    engine.echo_feed_left = feed_left;
    engine.echo_feed_right = feed_right;
  }

  float r_left[BLOCK_FRAMES], r_right[BLOCK_FRAMES];
  reverb_render(engine, block, sends, r_left, r_right, n);

  float left[BLOCK_FRAMES], right[BLOCK_FRAMES];
  for (int i = 0; i < n; ++i) {
    left[i] = dry * y_left[i] + wet * (same * r_left[i] + cross * r_right[i]);
    right[i] = dry * y_right[i] + wet * (same * r_right[i] + cross * r_left[i]);
  }

  {
    // The two tone filters run side by side, one frame apart: lanes 0 and 1
    // low-pass frame i (left, right) while lanes 2 and 3 high-pass frame i - 1,
    // whose low-pass output the step before passed on. The states are stored
    // as left ic1, left ic2, right ic1, right ic2 (in, out for the blocker).
    float* const tl = engine.tone_low_state;
    float* const th = engine.tone_high_state;
    float* const dc = engine.dc_state;
    ToneOut tone_out{{0.0f, 0.0f, dc[0], dc[2]}, {0.0f, 0.0f, dc[1], dc[3]}, engine.limiter_env};
    float gains[BLOCK_FRAMES];
    F32X4 ic1 = {tl[0], tl[2], th[0], th[2]}, ic2 = {tl[1], tl[3], th[1], th[3]};
    const F32X4 a1 = {la1, la1, ha1, ha1}, a2 = {la2, la2, ha2, ha2}, a3 = {la3, la3, ha3, ha3};
    const F32X4 ks = splat(tone_k);
    F32X4 passed, band;
    {
      // Frame 0's low-pass alone: the high-pass lanes keep their states.
      const F32X4 keep1 = ic1, keep2 = ic2;
      passed = svf_pair(F32X4{left[0], right[0], 0.0f, 0.0f}, ic1, ic2, a1, a2, a3, band);
      ic1 = shuffle4<0, 1, 6, 7>(ic1, keep1);
      ic2 = shuffle4<0, 1, 6, 7>(ic2, keep2);
    }
    for (int i = 1; i < n; ++i) {
      const F32X4 x = {left[i], right[i], passed[0], passed[1]};
      passed = svf_pair(x, ic1, ic2, a1, a2, a3, band);
      tone_finish(tone_out, (x - ks * band - passed) * 0.85f, left, right, gains, i - 1);
    }
    {
      // The last frame's high-pass alone: the low-pass lanes keep their states.
      const F32X4 keep1 = ic1, keep2 = ic2;
      const F32X4 x = {0.0f, 0.0f, passed[0], passed[1]};
      const F32X4 low = svf_pair(x, ic1, ic2, a1, a2, a3, band);
      tone_finish(tone_out, (x - ks * band - low) * 0.85f, left, right, gains, n - 1);
      ic1 = shuffle4<0, 1, 6, 7>(keep1, ic1);
      ic2 = shuffle4<0, 1, 6, 7>(keep2, ic2);
    }
    tl[0] = ic1[0];
    tl[1] = ic2[0];
    tl[2] = ic1[1];
    tl[3] = ic2[1];
    th[0] = ic1[2];
    th[1] = ic2[2];
    th[2] = ic1[3];
    th[3] = ic2[3];
    dc[0] = tone_out.dc_in[2];
    dc[1] = tone_out.dc_out[2];
    dc[2] = tone_out.dc_in[3];
    dc[3] = tone_out.dc_out[3];
    engine.limiter_env = tone_out.limiter_env;

    // Four frames at a time, interleaved on the way out.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const F32X4 env = load4(gains + i);
      const F32X4 gain = env > 0.9f ? 0.9f / env : splat(1.0f);
      const F32X4 l = softclip4(1.1f * gain * load4(left + i)) / 1.1f;
      const F32X4 r = softclip4(1.1f * gain * load4(right + i)) / 1.1f;
      store4(out + 2 * i, shuffle4<0, 4, 1, 5>(l, r));
      store4(out + 2 * i + 4, shuffle4<2, 6, 3, 7>(l, r));
    }
    for (; i < n; ++i) {
      const float env = gains[i];
      const float gain = env > 0.9f ? 0.9f / env : 1.0f;
      out[2 * i] = softclip(1.1f * gain * left[i]) / 1.1f;
      out[2 * i + 1] = softclip(1.1f * gain * right[i]) / 1.1f;
    }
  }
}

}  // namespace

void effects_render(EngineState& engine, const EffectsBlock& block, const float* mix_left,
                    const float* mix_right, float* out, int n) {
  for (int done = 0; done < n; done += BLOCK_FRAMES) {
    const int m = n - done < BLOCK_FRAMES ? n - done : BLOCK_FRAMES;
    effects_stretch(engine, block, mix_left + done, mix_right + done, out + 2 * done, m);
  }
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
