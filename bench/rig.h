#pragma once
// The set-ups the benchmarks and the instruction counter share: an engine with a
// bank-like sound behind a silent device, all 64 voices sounding, and a busy frame.

#include <cstdint>

#include "controls/control_state.h"
#include "engine/engine.h"

constexpr int RIG_CALL_FRAMES = 441;  // 100 device calls make one second
constexpr uint32_t RIG_SOUND_FRAMES = 441000;

struct Rig {
  EngineState* engine;
  ControlState* controls;
  int16_t stream[2 * RIG_CALL_FRAMES];
};

// A ten-second bank-like sound: two partials and a little noise.
SampleBuffer* rig_sound();
// scene < 0 keeps the start scene.
bool rig_open(Rig& rig, int scene, int started);
void rig_close(Rig& rig);
void rig_render_second(Rig& rig);
// Fills every free voice with the scene's own grain, then stretches each grain
// over the coming second so all 64 sound throughout.
void rig_fill_voices(EngineState& engine);
// A busy frame: 64 grains, sounding output in the scope, a shaped waveform and
// a status message showing.
void rig_busy_screen(ControlState& controls, int view);
