#pragma once
#include "sources/params.h"
#include "engine/engine.h"
#include "engine/engine_state.h"

// The engine block as start-up creates it: parameter defaults (also
// smoothed), the 280 ms echo and the reverb's delay lengths.
inline EngineState* fx_engine_new() { return engine_create(); }

inline void fx_engine_free(EngineState* engine) { engine_destroy(engine); }

// One engine block per test case, freed with the case.
struct EngineHolder {
  EngineState* engine = fx_engine_new();
  ~EngineHolder() { fx_engine_free(engine); }
  EngineHolder() = default;
  EngineHolder(const EngineHolder&) = delete;
  EngineHolder& operator=(const EngineHolder&) = delete;
  EngineState& operator*() { return *engine; }
};

// Sets a parameter and its smoothed copy, as if the knob had been there a while.
inline void fx_set(EngineState& engine, int param, float value) {
  engine.param_values[param] = value;
  engine.smoothed[param] = value;
}
