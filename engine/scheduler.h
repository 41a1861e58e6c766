#pragma once
#include <cstdint>
#include "engine/engine_state.h"

// Block step before the grains: play head (or the frozen head), the two slow
// modulation phases and the per-frame rate factors (one float per frame into rate).
void scheduler_advance(EngineState& engine, float* rate, int n);

// Block step after it: the free-running clock or the PULSE sequencer, the played notes, then the bursts.
void scheduler_schedule(EngineState& engine, int n);

// The pieces, callable on their own.
void scheduler_play_head(EngineState& engine, int n);
void scheduler_modulation(EngineState& engine, int n);
// n at most BLOCK_FRAMES.
void scheduler_rate_factors(EngineState& engine, float* rate, int n);
void scheduler_clock(EngineState& engine, int n);
// Frames from one free-running grain to the next by the scene's rule; draws from the engine's generator.
double scheduler_grain_interval(EngineState& engine);
void scheduler_bursts(EngineState& engine, int n);

// PULSE: steps per beat (1, 2, 3, 4, 6 or 8) nearest on a log scale to the
// wanted grains per beat; a tie keeps the smaller division.
int32_t pulse_step_division(double grains_per_beat);
// PULSE tempo in beats per minute: SPEED x 120, limited to 40..240.
double pulse_tempo(float speed);
// Draws a new eight-step pattern of position and pitch offsets.
void pulse_regenerate_pattern(EngineState& engine);
