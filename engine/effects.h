#pragma once
#include "engine/engine_state.h"

// Block-rate coefficients of the effects chain and reverb.
struct EffectsBlock {
  float filter_a1, filter_a2, filter_a3, filter_k;
  float drive, makeup;
  float levels;
  int32_t hold;
  int32_t reducer_on;
  float echo_target, echo_feedback, echo_level;
  float room, damp, diffusion, shimmer;
  float wet, dry, same, cross;
  float tone_low_a1, tone_low_a2, tone_low_a3;
  float tone_high_a1, tone_high_a2, tone_high_a3;
  float tone_k;
};

float softclip(float x);
void effects_update_tape(EngineState& engine);   // block step: tape_amount
EffectsBlock effects_prepare(EngineState& engine);  // smoothing and coefficients
// The per-frame chain over n frames of grain mix; out is interleaved stereo.
void effects_render(EngineState& engine, const EffectsBlock& block, const float* mix_left,
                    const float* mix_right, float* out, int n);
void effects_flush(EngineState& engine);
