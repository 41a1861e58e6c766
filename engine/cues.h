#pragma once
#include "engine/engine_state.h"

void cue_start(EngineState& engine, int kind);
// Chime notes go into the grain mix, click and drop into the cue bus
// (interleaved stereo, added after the limiter).
void cues_render(EngineState& engine, float* mix_left, float* mix_right, float* cue_bus, int n);
