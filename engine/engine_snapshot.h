#pragma once
#include <cstdint>

struct GrainSnapshot {
  float position;  // read position / frame count, 0..1
  float pan;
  float pitch;
  float level;     // envelope value times amplitude
  float span;      // increment * length / frame count, negative backwards
  int32_t burst;
};

constexpr int SCOPE_FRAMES = 2048;

// The control thread's per-frame copy of what the engine reports.
struct EngineSnapshot {
  GrainSnapshot grains[64];
  int32_t grain_count;
  float play_head;
  float out_level;
  float gate_level;
  int32_t frozen;
  int32_t active_voices;
  float clock_tempo;  // beats a minute of a running MIDI clock, 0 when none
  float scope_frames[SCOPE_FRAMES][2];
};
