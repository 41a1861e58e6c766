#pragma once
#include "engine/effects.h"

// One frame of the reverb for a send of `input`.
void reverb_frame(EngineState& engine, const EffectsBlock& block, float input, float& out_left,
                  float& out_right);

// The reverb over n frames, giving the same floats as n calls of reverb_frame
// with the sends (dry[i] + the shimmer left by the frame before) * 0.015.
void reverb_render(EngineState& engine, const EffectsBlock& block, const float* dry,
                   float* out_left, float* out_right, int n);

// The first shimmer tap's fade, sin^2(pi * phase).
float shimmer_fade(float phase);
