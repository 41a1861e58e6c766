/*
 * Creates and resets the control state and passes its values to the engine. Creation and reset
 * work on raw bytes, so ControlState must stay plain data without constructors. Both wrappers at
 * the end go through the stored engine pointer and lock hooks, which the reset fills in.
 */
#include "controls/control_state.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

namespace {
void lock_nothing() {}

const OrbitNode START_NODES[4] = {
    {0.65f, 0.0f, 1, 0xE05A2B},
    {2.15f, 0.0f, 1, 0x3B7DD8},
    {3.85f, 0.0f, 1, 0xE05A2B},
    {5.25f, 0.0f, 1, 0x3B7DD8},
};
}  // namespace

void control_state_reset(ControlState& controls, const char* data_dir, EngineState* engine) {
  // Saved across the memset, which clears the whole record. For the same reason data_dir must not
  // point into controls itself.
  const uint32_t rng = controls.game_rng;
  memset(&controls, 0, sizeof controls);
  controls.game_rng = rng;
  if (data_dir) {
    strncpy(controls.data_dir, data_dir, DATA_DIR_CAPACITY - 1);
    // strncpy adds no terminator when the path fills the space, so a longer path is cut to 767
    // characters.
    controls.data_dir[DATA_DIR_CAPACITY - 1] = '\0';
  }
  controls.engine = engine;
  // Start-up points these at the audio device lock once the device exists.
  controls.lock = lock_nothing;
  controls.unlock = lock_nothing;
  param_defaults(controls.params);
  // Applied after the defaults, so the scene's values win.
  apply_scene(controls.params, SCENE_CLOUD);
  controls.latch = 1;
  controls.game.lock_count = 6;
  memcpy(controls.game.nodes, START_NODES, sizeof START_NODES);
  controls.snapshot.play_head = 0.175f;  // the engine's initial play head
}

ControlState* control_state_new(const char* data_dir, EngineState* engine) {
  auto* controls = static_cast<ControlState*>(calloc(1, sizeof(ControlState)));
  if (!controls) return nullptr;
  // Seeded before the reset, which carries this value over.
  controls->game_rng = GAME_RNG_SEED;
  control_state_reset(*controls, data_dir, engine);
  return controls;
}

// The engine is not freed with it and stays with the caller.
void control_state_delete(ControlState* controls) { free(controls); }

EngineInput engine_input(const ControlState& controls) {
  EngineInput input;
  input.params = controls.params;
  input.scene = controls.scene;
  input.freeze = controls.frozen;
  // Sound needs started plus either the latch or a freeze: with the drone off, a frozen buffer
  // still opens the gate.
  input.gate = controls.started && (controls.latch || controls.frozen) ? 1 : 0;
  input.burst_count = controls.burst_count;
  static_assert(sizeof input.cue_counts == sizeof controls.cue_counts);
  // These are running totals, not events since the last frame.
  memcpy(input.cue_counts, controls.cue_counts, sizeof input.cue_counts);
  return input;
}

void engine_exchange(ControlState& controls) {
  engine_exchange(controls.engine, controls.lock, controls.unlock, engine_input(controls), controls.snapshot);
}

void engine_offer_sample(ControlState& controls, SampleBuffer* buffer) {
  engine_offer_sample(controls.engine, controls.lock, controls.unlock, buffer);
}
