#pragma once

struct ControlState;

constexpr float LOCK_REACH = 0.26f;          // radians, about 15 degrees
constexpr float LOCK_RESPAWN_SECONDS = 2.8f;
constexpr float FLASH_DECAY_PER_SECOND = 2.4f;

// One draw of the controls' xorshift generator, in [0, 1).
float game_rng_next(ControlState& controls);

// A press of A in play mode: a burst of grains, and a lock if the needle is on a node.
void attempt_lock(ControlState& controls);

// Per frame, in every mode: the flash fades, then locked nodes count down and return.
void lock_game_update(ControlState& controls, float dt);
