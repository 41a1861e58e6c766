#pragma once
#include "engine/engine_state.h"
#include "engine/engine_snapshot.h"

struct ControlState;

// Allocates and initialises the block; null when memory cannot be had
// (the caller reports it).
EngineState* engine_create();
void engine_destroy(EngineState* engine);

// Lock hooks: the audio device lock when a device is open, nothing otherwise.
void engine_lock();
void engine_unlock();

// Once per frame: parameters and requests in, snapshot out (into controls.snapshot).
void engine_exchange(ControlState& controls);

// Hands a freshly loaded sound to the engine; ownership passes with it.
void engine_offer_sample(ControlState& controls, SampleBuffer* buffer);
