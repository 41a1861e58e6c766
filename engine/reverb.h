#pragma once
#include "engine/effects.h"

void reverb_frame(EngineState& engine, const EffectsBlock& block, float input, float& out_left,
                  float& out_right);
