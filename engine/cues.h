#pragma once
#include "engine/engine_state.h"

// Starts a cue of `kind` at the engine's cue_level (0 starts nothing).
void cue_start(EngineState& engine, int kind);
// The request step for cues: every request counted since the last block
// starts one cue, kind by kind (click, then drop, then chime).
void cue_requests(EngineState& engine);
// Chime notes go into the grain mix, click and drop into the cue bus
// (interleaved stereo, added after the limiter).
void cues_render(EngineState& engine, float* mix_left, float* mix_right, float* cue_bus, int n);
