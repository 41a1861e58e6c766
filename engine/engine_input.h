#pragma once
#include <cstdint>

#include "engine/cue_kind.h"
#include "sources/params.h"

// What the engine takes from the controls once per frame.
struct EngineInput {
  ParamSet params;
  int32_t scene;
  int32_t freeze;
  int32_t gate;  // started, and latched or frozen
  // Request counters: each step of a count since the last exchange asks for one burst or cue.
  int32_t burst_count;
  int32_t cue_counts[CUE_KINDS];
};
