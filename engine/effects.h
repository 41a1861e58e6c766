#pragma once
#include "engine/engine_state.h"

// Block-rate coefficients of the effects chain and reverb.
struct EffectsBlock {
  float filter_a1, filter_a2, filter_a3, filter_k;
  float drive, makeup;
  float levels;       // quantizer steps per unit; 0 leaves the depth alone
  int32_t hold;       // extra frames each reduced sample is held
  int32_t reducer_on;
  float echo_target, echo_feedback, echo_level;
  float room, damp, diffusion, shimmer;
  float wet, dry, same, cross;
  float tone_low_a1, tone_low_a2, tone_low_a3;
  float tone_high_a1, tone_high_a2, tone_high_a3;
  float tone_k;       // damping shared by both tone filters
};

inline float softclip(float x) {
  if (x > 3.0f) x = 3.0f;
  if (x < -3.0f) x = -3.0f;
  const float x2 = x * x;
  return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
void effects_update_tape(EngineState& engine);   // block step: tape_amount
EffectsBlock effects_prepare(EngineState& engine);  // smoothing and coefficients
// The block's coefficients from the smoothed knobs, the tape amount and the echo time.
EffectsBlock effects_coefficients(const float* smoothed, float tape_amount, float echo_ms);
// The per-frame chain over n frames of grain mix; out is interleaved stereo.
void effects_render(EngineState& engine, const EffectsBlock& block, const float* mix_left,
                    const float* mix_right, float* out, int n);
void effects_flush(EngineState& engine);

// Trapezoidal state-variable filter coefficients for a cutoff in Hz and a
// damping k (block rate: calls tanf).
void svf_coefficients(float cutoff, float k, float& a1, float& a2, float& a3);

// One frame of the state-variable filter; state is {ic1, ic2}. Returns the
// low-pass output and leaves the band-pass output in band.
inline float svf_frame(float x, float* state, float a1, float a2, float a3, float& band) {
  const float ic1 = state[0];
  const float ic2 = state[1];
  const float d = x - ic2;
  band = a1 * ic1 + a2 * d;
  const float low = ic2 + a2 * ic1 + a3 * d;
  state[0] = 2.0f * band - ic1;
  state[1] = 2.0f * low - ic2;
  return low;
}

// Bit reduction: the nearest of `levels` steps per unit, halves away from zero.
inline float reduce_sample(float y, float levels) {
  const float v = y * levels;
  if (!(v > -1e9f && v < 1e9f)) return y;  // keeps the integer cast defined
  // In double the +-0.5 is exact for every float, so halves cannot be
  // misrounded the way a float addition would.
  const double r = static_cast<double>(v) + (v < 0.0f ? -0.5 : 0.5);
  const double whole = static_cast<double>(static_cast<int64_t>(r));
  return static_cast<float>(whole) / levels;
}

// DC blocker; state is {last input, last output}.
inline float dc_block(float x, float* state) {
  const float y = x - state[0] + 0.995f * state[1];
  state[0] = x;
  state[1] = y;
  return y;
}
