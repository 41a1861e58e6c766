#pragma once
#include <cstdint>
#include "engine/engine_state.h"

constexpr int WINDOW_COUNT = 5;
constexpr int WINDOW_POINTS = 2049;  // index 0..2048, first to last frame of a grain

// The five grain envelopes, indexed by WindowKind; built once by grain_windows_build.
extern float GrainWindows[WINDOW_COUNT][WINDOW_POINTS];
void grain_windows_build();

// The engine's xorshift generator and its uniform number in [0, 1).
inline uint32_t rng_next(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
inline float rng_uniform(uint32_t x) { return static_cast<float>(x >> 8) / 16777216.0f; }

// Starts at most one grain at frame_offset of the current block. step is the
// PULSE step number (-1 from every other caller), burst 1 for a burst grain.
void spawn_grain(EngineState& engine, int frame_offset, int64_t step, int burst);
// A grain of a played note: transpose semitones above the scene's pitch, at velocity 0..1
// instead of the drone's gate level.
void spawn_note_grain(EngineState& engine, int frame_offset, int64_t step, float transpose,
                      float velocity);
void spawn_grain_for(EngineState& engine, int frame_offset, int64_t step, int burst, int note,
                     float transpose, float velocity);

// Adds every active voice into the block's grain mix and counts them into
// active_voices. rate holds one read-speed factor per frame; n is at most
// BLOCK_FRAMES.
void grains_render(EngineState& engine, const float* rate, float* mix_left, float* mix_right,
                   int n);

// The grain loop's copies by instruction set, every one bit for bit the same:
// grains_render takes the best the processor has, the tests each in turn.
enum GrainCode { GRAIN_CODE_BASE, GRAIN_CODE_AVX2 };
bool grains_code_available(GrainCode code);
void grains_render_with(GrainCode code, EngineState& engine, const float* rate, float* mix_left,
                        float* mix_right, int n);
