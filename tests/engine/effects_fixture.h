#pragma once
#include <cstdlib>

#include "controls/params.h"
#include "engine/engine_state.h"

// A zero-filled engine block with the initial values the effects, reverb and
// cue units rely on: parameter defaults (also smoothed), the 280 ms echo and
// the reverb's delay lengths.
inline EngineState* fx_engine_new() {
  EngineState* engine = static_cast<EngineState*>(calloc(1, sizeof(EngineState)));
  for (int p = 0; p < PARAM_COUNT; ++p) {
    engine->param_values[p] = PARAM_INFO[p].default_value;
    engine->smoothed[p] = PARAM_INFO[p].default_value;
  }
  engine->echo_ms = 280.0f;
  engine->echo_delay = 12348.0f;
  engine->sample_fade = 1.0f;
  const int comb_lengths[COMB_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                        1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
  const int allpass_lengths[ALLPASS_COUNT] = {556, 441, 341, 225, 579, 464, 364, 248};
  for (int c = 0; c < COMB_COUNT; ++c) engine->combs[c].length = comb_lengths[c];
  for (int a = 0; a < ALLPASS_COUNT; ++a) engine->allpasses[a].length = allpass_lengths[a];
  return engine;
}

inline void fx_engine_free(EngineState* engine) { free(engine); }

// Sets a parameter and its smoothed copy, as if the knob had been there a while.
inline void fx_set(EngineState& engine, int param, float value) {
  engine.param_values[param] = value;
  engine.smoothed[param] = value;
}
