#pragma once
// Layers, bottom first: sources, engine, controls, display, app; each includes only itself and those below.
#include "engine/engine_state.h"
#include "engine/engine_input.h"
#include "engine/engine_snapshot.h"

// Allocates and initialises the block; null when memory cannot be had
// (the caller reports it).
EngineState* engine_create();
void engine_destroy(EngineState* engine);

// Lock hooks: the audio device lock when a device is open, nothing otherwise.
void engine_lock();
void engine_unlock();

// Once per frame: parameters and requests in, snapshot out. `lock` and `unlock`
// may be null (no device: nothing to lock); so may `engine` (nothing happens).
void engine_exchange(EngineState* engine, void (*lock)(), void (*unlock)(), const EngineInput& input,
                     EngineSnapshot& snapshot);

// Hands a freshly loaded sound to the engine; ownership passes with it.
void engine_offer_sample(EngineState* engine, void (*lock)(), void (*unlock)(), SampleBuffer* buffer);

// Block steps of the callback that belong to the handoff and the meters.
// Crossfade towards a pending sound and the sample_fade update.
void engine_crossfade(EngineState& engine, int n);
// The scenes' mix levels, which even out how loud the scenes play.
extern const float SCENE_TRIMS[SCENE_COUNT];
// Block step: mix_trim 0.1 of the way towards the scene's trim; returns it.
float engine_mix_trim(EngineState& engine);
// Gate ramp: 30 ms up while gate_on, 1.2 s down otherwise.
void engine_gate_ramp(EngineState& engine, int n);
// Adds the cue bus to the block's finished frames (interleaved stereo, in
// place), records them into the scope ring and updates out_level.
void engine_meter(EngineState& engine, float* frames, const float* cue_bus, int n);
